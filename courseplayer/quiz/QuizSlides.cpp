// A quiz's slides as a sequence: the play order with the slides its draws hold, the searches for
// the next unanswered, unsubmitted or viewed slide and the jumps to them, submitting all or the
// unanswered questions, and completion.

#include "courseplayer/quiz/QuizGuard.h"
#include "generated/courseplayer/quiz/qxQuiz.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;

namespace {

constexpr uint32_t kSearchUnsubmitted = 1;
constexpr uint32_t kSearchUnanswered = 2;
constexpr uint32_t kSearchViewed = 3;

Atom slideByReference(MethodEnv* env, const BaseObject* self, Atom id)
{
    Atom handler = handlerOf(env, self);
    return mvmplus::atomIsObject(handler) ? callMethod(env, handler, "GetObjectByReference", { id, trueAtom })
                                          : nullObjectAtom;
}

void jumpToSlide(MethodEnv* env, const BaseObject* self, Atom slide)
{
    Atom handler = handlerOf(env, self);
    if (!mvmplus::atomIsObject(handler) || !mvmplus::atomIsObject(slide))
        return;
    callMethod(env, handler, "GotoAndPlaySlide",
        { textAtom(env, memberText(env, slide, "AbsoluteId")), textAtom(env, "_current"), nullObjectAtom, falseAtom,
            falseAtom, falseAtom, falseAtom, falseAtom });
}

} // namespace

void qxQuiz_UpdateSlideOrder(EventDispatcherObject* self, Atom, MethodEnv* env)
{
    Atom order = newArray(env);
    Atom ids = field(env, self, "m_arrSlideIds");
    for (uint32_t i = 0; i < countOf(env, ids); ++i) {
        Atom found = slideByReference(env, self, itemOf(env, ids, i));
        if (isSlide(env, found)) {
            push(env, order, textAtom(env, memberText(env, found, "AbsoluteId")));
        } else if (isSlideDraw(env, found)) {
            int32_t count = memberInt(env, found, "SlideCount");
            for (int32_t k = 0; k < count; ++k) {
                Atom drawn = callMethod(env, found, "GetSlideAtIndex", { Ai(env, k) });
                if (mvmplus::atomIsObject(drawn))
                    push(env, order, textAtom(env, memberText(env, drawn, "AbsoluteId")));
            }
        }
    }
    setField(env, self, "m_arrSlideOrder", order);
}

Atom qxQuiz_FindNextSlide(EventDispatcherObject* self, Atom start, uint32_t kind, bool wrap, MethodEnv* env)
{
    Atom order = field(env, self, "m_arrSlideOrder");
    int32_t n = static_cast<int32_t>(countOf(env, order));
    std::vector<int32_t> scan;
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
        for (int32_t i = 0; i < n - 1; ++i)
            scan.push_back(i);
    } else {
        for (int32_t i = p + 1; i < n; ++i)
            scan.push_back(i);
        for (int32_t i = 0; wrap && i < p; ++i)
            scan.push_back(i);
    }
    for (int32_t position : scan) {
        Atom candidate = slideByReference(env, self, itemOf(env, order, static_cast<uint32_t>(position)));
        if (!isSlide(env, candidate) || candidate == start)
            continue;
        if (kind == kSearchUnanswered && flag(env, candidate, "OnStage") && !flag(env, candidate, "SlideAnswered"))
            callMethod(env, candidate, "StoreInteractionResults");
        Atom draw = getProperty(env, candidate, "SlideDraw");
        if (mvmplus::atomIsObject(draw) && flag(env, draw, "ReviewMode") && flag(env, candidate, "SkipReview"))
            continue;
        bool skippable = flag(env, candidate, "InteractionSkipEnabled");
        bool match = kind == kSearchUnanswered ? !flag(env, candidate, "SlideAnswered") && !skippable
            : kind == kSearchUnsubmitted       ? !flag(env, candidate, "SlideSubmitted") && !skippable
            : kind == kSearchViewed            ? flag(env, candidate, "Viewed")
                                               : false;
        if (match)
            return candidate;
    }
    return nullObjectAtom;
}

Atom qxQuiz_GetNextUnansweredSlide(EventDispatcherObject* self, Atom start, bool wrap, MethodEnv* env)
{
    return callMethod(env, me(self), "FindNextSlide", { start, Ai(env, kSearchUnanswered), A(wrap) });
}
Atom qxQuiz_GetNextUnsubmittedSlide(EventDispatcherObject* self, Atom start, bool wrap, MethodEnv* env)
{
    return callMethod(env, me(self), "FindNextSlide", { start, Ai(env, kSearchUnsubmitted), A(wrap) });
}
Atom qxQuiz_GetNextViewedSlide(EventDispatcherObject* self, Atom start, bool wrap, MethodEnv* env)
{
    return callMethod(env, me(self), "FindNextSlide", { start, Ai(env, kSearchViewed), A(wrap) });
}

void qxQuiz_GotoNextUnansweredSlide(EventDispatcherObject* self, MethodEnv* env)
{
    jumpToSlide(env, self, callMethod(env, me(self), "GetNextUnansweredSlide", { nullObjectAtom, trueAtom }));
}
void qxQuiz_GotoNextUnsubmittedSlide(EventDispatcherObject* self, MethodEnv* env)
{
    jumpToSlide(env, self, callMethod(env, me(self), "GetNextUnsubmittedSlide", { nullObjectAtom, trueAtom }));
}

void qxQuiz_GotoNextViewedSlide(
    EventDispatcherObject* self, BaseObject* currentObject, BaseObject* fallbackObject, MethodEnv* env)
{
    Atom current = tapestry::triggers::A(currentObject);
    Atom fallback = tapestry::triggers::A(fallbackObject);
    Atom start = isSlide(env, current) ? current : nullObjectAtom;
    Atom found = callMethod(env, me(self), "GetNextViewedSlide", { start, falseAtom });
    jumpToSlide(env, self, mvmplus::atomIsObject(found) ? found : fallback);
}

int32_t qxQuiz_GetSlideIndex(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    if (!mvmplus::atomIsObject(slide))
        return -1;
    Atom draw = getProperty(env, slide, "SlideDraw");
    std::u16string key = memberText(env, mvmplus::atomIsObject(draw) ? draw : slide, "AbsoluteId");
    Atom ids = field(env, self, "m_arrSlideIds");
    for (const std::u16string& wanted : { u"_player." + key, key }) {
        for (uint32_t i = 0; i < countOf(env, ids); ++i) {
            if (textOf(env, itemOf(env, ids, i)) == wanted)
                return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool qxQuiz_AllQuestionsAnswered_get(EventDispatcherObject* self, MethodEnv* env)
{
    return !mvmplus::atomIsObject(callMethod(env, me(self), "GetNextUnansweredSlide", { nullObjectAtom, trueAtom }));
}
bool qxQuiz_AllQuestionsSubmitted_get(EventDispatcherObject* self, MethodEnv* env)
{
    return !mvmplus::atomIsObject(callMethod(env, me(self), "GetNextUnsubmittedSlide", { nullObjectAtom, trueAtom }));
}

void qxQuiz_EvalAllInteractions(EventDispatcherObject* self, MethodEnv* env)
{
    QuizWalk walk(env, self, "EvalAllInteractions");
    if (!walk.entered())
        return;
    Atom list = field(env, self, "m_arrInteractions");
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        callMethod(env, itemOf(env, list, i), "EvaluateSubmitAll");
    for (Atom member : memberQuizzes(env, self))
        callMethod(env, member, "EvalAllInteractions");
    callMethod(env, me(self), "UpdateQuizResume");
}

void qxQuiz_EvalAllUnasweredInteractions(EventDispatcherObject* self, MethodEnv* env)
{
    QuizWalk walk(env, self, "EvalAllUnasweredInteractions");
    if (!walk.entered())
        return;
    Atom handler = handlerOf(env, self);
    if (mvmplus::atomIsObject(handler))
        callMethod(env, handler, "StoreAllInteractionResults");
    if (!flag(env, me(self), "m_bEvaluated")) {
        setField(env, self, "m_bEvaluated", trueAtom);
        bool viewedOnly = textField(env, me(self), "m_strSubmitUnanswered") == u"viewed";
        Atom list = field(env, self, "m_arrInteractions");
        for (uint32_t i = 0; i < countOf(env, list); ++i) {
            Atom interaction = itemOf(env, list, i);
            if (viewedOnly && !flag(env, interaction, "Viewed"))
                continue;
            callMethod(env, interaction, "EvaluateUnanswered");
        }
    }
    for (Atom member : memberQuizzes(env, self))
        callMethod(env, member, "EvalAllUnasweredInteractions");
    Atom reference = field(env, self, "m_oScoreRef");
    if (flag(env, me(self), "m_bTracked") && mvmplus::atomIsObject(reference))
        callMethod(env, reference, "UpdateScore", { nullObjectAtom, falseAtom });
    callMethod(env, me(self), "UpdateQuizScore");
    callMethod(env, me(self), "UpdateQuizResume");
}

void qxQuiz_SetQuizComplete(EventDispatcherObject* self, MethodEnv* env)
{
    bool before = flag(env, me(self), "m_bCompleted");
    setField(env, self, "m_bCompleted", trueAtom);
    Atom reference = field(env, self, "m_oScoreRef");
    if (mvmplus::atomIsObject(reference))
        callMethod(env, reference, "UpdateStatus", { falseAtom });
    Atom handler = handlerOf(env, self);
    if (!mvmplus::atomIsObject(handler))
        return;
    Atom client = getProperty(env, handler, "TinCan");
    if (!before && mvmplus::atomIsObject(client))
        callMethod(env, client, "NotifyQuizComplete", { me(self) });
    callMethod(env, handler, "CheckCourseComplete");
}

bool qxQuiz_QuizComplete_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!flag(env, me(self), "m_bCompleted"))
        return false;
    QuizWalk walk(env, self, "QuizComplete");
    if (!walk.entered())
        return true;
    for (Atom member : memberQuizzes(env, self)) {
        if (!flag(env, member, "QuizComplete"))
            return false;
    }
    return true;
}

} // namespace mvmplus::courseplayer::compiled
