// A quiz: its data, the slides and member quizzes it links, its running points and maximum, the
// pass rule, and each stored attempt reported to the hosting page, the xAPI client, the online
// results and the course scoring; reset, resume and its element of the online results.

#include "courseplayer/quiz/QuizGuard.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionAttempt.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxScoreRef.h"
#include "generated/courseplayer/quiz/Ids/qxScoring.h"
#include "generated/courseplayer/quiz/Scripts.h"
#include "generated/courseplayer/quiz/qxQuiz.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tapestry::quiz {

namespace {
thread_local std::vector<std::pair<const char*, const mvmplus::BaseObject*>> g_walks;
}

QuizWalk::QuizWalk(MethodEnv* env, const mvmplus::BaseObject* quiz, const char* kind)
    : m_key(kind, quiz)
{
    auto same = [&](const auto& walk) { return std::strcmp(walk.first, kind) == 0 && walk.second == quiz; };
    if (std::any_of(g_walks.begin(), g_walks.end(), same)) {
        trace(env, u"ERROR: The quiz \"" + textField(env, quiz->toAtom(), "Id") + u"\" includes itself");
        return;
    }
    g_walks.push_back(m_key);
    m_entered = true;
}

QuizWalk::~QuizWalk()
{
    if (m_entered)
        g_walks.pop_back();
}

} // namespace tapestry::quiz

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;

namespace {

bool isAggregate(MethodEnv* env, const BaseObject* self) { return countOf(env, field(env, self, "m_arrQuizIds")) > 0; }

Atom scoreRef(MethodEnv* env, const BaseObject* self) { return field(env, self, "m_oScoreRef"); }
bool tracked(MethodEnv* env, const BaseObject* self) { return flag(env, me(self), "m_bTracked"); }

void updateReferenceScore(MethodEnv* env, const BaseObject* self, bool silent)
{
    Atom reference = scoreRef(env, self);
    if (tracked(env, self) && mvmplus::atomIsObject(reference))
        callMethod(env, reference, "UpdateScore", { nullObjectAtom, A(silent) });
}

} // namespace

void script_qxQuiz_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxQuiz, ClassNumber::qxScoring, ClassNumber::qxScoreRef });
}

void qxQuiz_classInit(ClassClosure* self, MethodEnv* env)
{
    const char* constants[][2] = { { "SUBMIT_UNANSWERED_ALL", "all" }, { "SUBMIT_UNANSWERED_VIEWED", "viewed" },
        { "SCORE_TYPE_ALL", "all" }, { "SCORE_TYPE_PARTIAL", "partial" } };
    for (auto& constant : constants)
        initConstant(env, self, constant[0], textAtom(env, constant[1]));
}

void qxQuiz_constructor(EventDispatcherObject* self, Atom handler, Atom container, Atom data, MethodEnv* env)
{
    for (const char* name :
        { "m_nDuration", "m_nIndex", "m_nAttempts", "m_nMaxScore", "m_nScore", "m_nCurrentMaxScore", "m_nTotalWeight" })
        setInt(env, self, name, 0);
    setInt(env, self, "m_nIndex", -1);
    setInt(env, self, "m_nPassPercent", 80);
    for (const char* name : { "m_bEvaluated", "m_bTracked", "m_bCompleted", "m_bSurvey" })
        setField(env, self, name, falseAtom);
    setField(env, self, "m_strLMSText", textAtom(env, u""));
    setField(env, self, "m_strScoreType", textAtom(env, u"all"));
    setField(env, self, "m_strSubmitUnanswered", textAtom(env, u"all"));
    setField(env, self, "m_oScoreRef", nullObjectAtom);
    setField(env, self, "m_dataQuiz", isNothing(data) ? nullObjectAtom : data);
    constructBase(env, self, { handler, container, isNothing(data) ? nullObjectAtom : data, trueAtom, nullStringAtom });
    Atom router = mvmplus::atomIsObject(handler) ? getProperty(env, handler, "ActionRouter") : nullObjectAtom;
    Atom events = member(env, data, "events");
    setField(env, self, "m_oEventController",
        construct(env, ClassNumber::qxEventController,
            { isNothing(router) ? nullObjectAtom : router, me(self), isNothing(events) ? nullObjectAtom : events }));
    for (const char* name : { "m_arrSlideIds", "m_arrQuizIds", "m_arrQuizMustPass", "m_arrQuizLinks",
             "m_arrAttemptKeys", "m_arrInteractions", "m_arrSlideOrder" })
        setField(env, self, name, newArray(env));
    setField(env, self, "m_listAttempts", newPlainObject(env));
    callMethod(env, me(self), "InitData");
    callMethod(env, me(self), "LinkSlides");
    callMethod(env, me(self), "UpdateSlideOrder", { nullObjectAtom });
}

void qxQuiz_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = field(env, self, "m_dataQuiz");
    setInt(env, self, "m_nPassPercent", memberInt(env, data, "passpercent"));
    setField(env, self, "m_strLMSText", textAtom(env, memberText(env, data, "lmstext")));
    setField(env, self, "m_bSurvey", A(memberFlag(env, data, "issurvey")));
    std::u16string submit = memberText(env, data, "submitunanswered");
    std::u16string scoreType = memberText(env, data, "scoretype");
    setField(env, self, "m_strSubmitUnanswered", textAtom(env, submit.empty() ? u"all" : submit));
    setField(env, self, "m_strScoreType", textAtom(env, scoreType.empty() ? u"all" : scoreType));
    Atom slides = member(env, data, "sliderefs");
    for (uint32_t i = 0; i < countOf(env, slides); ++i)
        push(env, field(env, self, "m_arrSlideIds"), textAtom(env, memberText(env, itemOf(env, slides, i), "id")));
    Atom quizzes = member(env, data, "quizrefs");
    for (uint32_t i = 0; i < countOf(env, quizzes); ++i) {
        Atom reference = itemOf(env, quizzes, i);
        addInt(env, self, "m_nTotalWeight", memberInt(env, reference, "weight"));
        push(env, field(env, self, "m_arrQuizIds"), textAtom(env, memberText(env, reference, "id")));
        push(env, field(env, self, "m_arrQuizMustPass"), A(memberFlag(env, reference, "mustpass")));
    }
}

void qxQuiz_LinkSlides(EventDispatcherObject* self, MethodEnv* env)
{
    Atom ids = field(env, self, "m_arrSlideIds");
    Atom handler = handlerOf(env, self);
    for (uint32_t i = 0; mvmplus::atomIsObject(handler) && i < countOf(env, ids); ++i) {
        Atom found = callMethod(env, handler, "GetObjectByReference", { itemOf(env, ids, i), trueAtom });
        if (isSlide(env, found)) {
            callMethod(env, found, "AddQuizOwner", { me(self) });
        } else if (isSlideDraw(env, found)) {
            callMethod(env, found, "AddQuizOwner", { me(self) });
            callMethod(env, me(self), "AddListener",
                { found, textAtom(env, "qx_slidedraw_update"), getProperty(env, me(self), "UpdateSlideOrder"),
                    Ai(env, 0) });
        } else if (isNothing(found)) {
            trace(env, u"ERROR: QUIZ SLIDE NOT FOUND");
        }
    }
}

ArrayObject* qxQuiz_GetQuizReferences(EventDispatcherObject* self, MethodEnv* env)
{
    Atom out = newArray(env);
    QuizWalk walk(env, self, "GetQuizReferences");
    if (!isAggregate(env, self) || !walk.entered()) {
        if (walk.entered())
            push(env, out, field(env, self, "m_strId"));
        return objectOf<ArrayObject>(out);
    }
    for (Atom quiz : memberQuizzes(env, self)) {
        Atom ids = callMethod(env, quiz, "GetQuizReferences");
        for (uint32_t i = 0; i < countOf(env, ids); ++i)
            push(env, out, itemOf(env, ids, i));
    }
    return objectOf<ArrayObject>(out);
}

void qxQuiz_LinkQuizzes(EventDispatcherObject* self, MethodEnv* env)
{
    for (Atom quiz : memberQuizzes(env, self))
        callMethod(env, quiz, "AddQuizReference", { me(self) });
}

void qxQuiz_AddQuizReference(EventDispatcherObject* self, Atom quiz, MethodEnv* env)
{
    QuizWalk walk(env, self, "AddQuizReference");
    if (!walk.entered())
        return;
    if (!isAggregate(env, self)) {
        Atom links = field(env, self, "m_arrQuizLinks");
        for (uint32_t i = 0; i < countOf(env, links); ++i) {
            if (itemOf(env, links, i) == quiz)
                return; // a quiz met again through a cycle of references
        }
        push(env, links, quiz);
        return;
    }
    for (Atom member : memberQuizzes(env, self))
        callMethod(env, member, "AddQuizReference", { quiz });
}

void qxQuiz_SetScoreRef(EventDispatcherObject* self, Atom reference, MethodEnv* env)
{
    QuizWalk walk(env, self, "SetScoreRef");
    if (!walk.entered())
        return;
    setField(env, self, "m_bTracked", trueAtom);
    setField(env, self, "m_oScoreRef", reference);
    for (Atom member : memberQuizzes(env, self))
        callMethod(env, member, "SetScoreRef", { reference });
}

void qxQuiz_AddQuizInteraction(EventDispatcherObject* self, Atom interaction, MethodEnv* env)
{
    Atom list = field(env, self, "m_arrInteractions");
    push(env, list, interaction);
    setProperty(env, interaction, "QuestionIndex", Ai(env, static_cast<int32_t>(countOf(env, list))));
    addInt(env, self, "m_nMaxScore", memberInt(env, interaction, "MaxScore"));
}

void qxQuiz_RemoveQuizInteraction(EventDispatcherObject* self, Atom interaction, MethodEnv* env)
{
    Atom list = field(env, self, "m_arrInteractions");
    int32_t at = -1;
    for (uint32_t i = 0; at < 0 && i < countOf(env, list); ++i) {
        if (itemOf(env, list, i) == interaction)
            at = static_cast<int32_t>(i);
    }
    if (at < 0)
        return;
    int32_t maximum = memberInt(env, interaction, "MaxScore");
    addInt(env, self, "m_nMaxScore", -maximum);
    setField(env, self, "m_arrInteractions", callMethod(env, utils(env), "RemoveArrayItem", { list, Ai(env, at) }));
    if (memberInt(env, interaction, "AttemptCount") > 0)
        addInt(env, self, "m_nCurrentMaxScore", -maximum);
    addInt(env, self, "m_nScore", -memberInt(env, interaction, "Score"));
    Atom reference = scoreRef(env, self);
    if (mvmplus::atomIsObject(reference))
        callMethod(env, reference, "UpdateScore", { nullObjectAtom, falseAtom });
}

double qxQuiz_MaxScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    bool all = textField(env, me(self), "m_strScoreType") == u"all";
    double total = intField(env, self, all ? "m_nMaxScore" : "m_nCurrentMaxScore");
    QuizWalk walk(env, self, "MaxScore");
    if (walk.entered()) {
        for (Atom member : memberQuizzes(env, self))
            total += numberOf(env, member, "MaxScore");
    }
    return total;
}

double qxQuiz_CurrentMaxScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!isAggregate(env, self))
        return intField(env, self, "m_nCurrentMaxScore");
    double total = 0;
    QuizWalk walk(env, self, "CurrentMaxScore");
    if (walk.entered()) {
        for (Atom member : memberQuizzes(env, self))
            total += numberOf(env, member, "CurrentMaxScore");
    }
    return total;
}

double qxQuiz_Score_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!isAggregate(env, self))
        return intField(env, self, "m_nScore");
    double total = 0;
    QuizWalk walk(env, self, "Score");
    if (walk.entered()) {
        for (Atom member : memberQuizzes(env, self))
            total += numberOf(env, member, "Score");
    }
    return total;
}

double qxQuiz_PercentScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    double maximum = numberOf(env, me(self), "MaxScore");
    if (maximum == 0)
        return 0;
    return truncated(numberOf(env, me(self), "Score") / maximum * 10000) / 100;
}

double qxQuiz_PassScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    return truncated(numberOf(env, me(self), "MaxScore") * intField(env, self, "m_nPassPercent")) / 100;
}

double qxQuiz_PassPercent_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nPassPercent");
}

bool qxQuiz_Passed_get(EventDispatcherObject* self, MethodEnv* env)
{
    bool enough = numberOf(env, me(self), "Score") >= numberOf(env, me(self), "PassScore");
    Atom mustPass = field(env, self, "m_arrQuizMustPass");
    if (countOf(env, mustPass) == 0 || !enough)
        return enough;
    QuizWalk walk(env, self, "Passed");
    if (!walk.entered())
        return enough;
    Atom ids = field(env, self, "m_arrQuizIds");
    Atom handler = handlerOf(env, self);
    for (uint32_t i = 0; i < countOf(env, ids); ++i) {
        if (!mvmplus::atomToBoolean(itemOf(env, mustPass, i)))
            continue;
        Atom quiz = callMethod(env, handler, "GetQuiz", { textAtom(env, textOf(env, itemOf(env, ids, i))) });
        if (!isKind(env, quiz, "qxQuiz")) {
            trace(env, u"ERROR: QUIZ NOT FOUND: " + textOf(env, itemOf(env, ids, i)));
            continue;
        }
        if (!flag(env, quiz, "Passed"))
            return false;
    }
    return true;
}

int32_t qxQuiz_Attempts_get(EventDispatcherObject* self, MethodEnv* env) { return intField(env, self, "m_nAttempts"); }
int32_t qxQuiz_Index_get(EventDispatcherObject* self, MethodEnv* env) { return intField(env, self, "m_nIndex"); }
void qxQuiz_Index_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    setInt(env, self, "m_nIndex", value);
}
int32_t qxQuiz_Duration_get(EventDispatcherObject* self, MethodEnv* env) { return intField(env, self, "m_nDuration"); }
bool qxQuiz_Survey_get(EventDispatcherObject* self, MethodEnv* env) { return flag(env, me(self), "m_bSurvey"); }

String* qxQuiz_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/quiz");
}

void qxQuiz_StoreInteractionAttempt(EventDispatcherObject* self, Atom interaction, bool batch, MethodEnv* env)
{
    if (!mvmplus::atomIsObject(interaction))
        return;
    if (!flag(env, interaction, "CurrentMaxAdded")) {
        setProperty(env, interaction, "CurrentMaxAdded", trueAtom);
        addInt(env, self, "m_nCurrentMaxScore", memberInt(env, interaction, "MaxScore"));
    }
    addInt(env, self, "m_nScore", memberInt(env, interaction, "Score") - memberInt(env, interaction, "LastScore"));
    Atom handler = handlerOf(env, self);
    bool isTracked = tracked(env, self);
    if (isTracked && mvmplus::atomIsObject(handler)) {
        if (flag(env, handler, "ZQPresent")) {
            Atom attempts = field(env, self, "m_listAttempts");
            Atom key = textAtom(env, memberText(env, interaction, "AbsoluteId"));
            String* name = mvmplus::atomString(key);
            if (!hasPublicMember(env, attempts, name) || isNothing(getPublicMember(env, attempts, name))) {
                setPublicMember(env, attempts, name, newArray(env));
                push(env, field(env, self, "m_arrAttemptKeys"), key);
            }
            Atom elapsed = callMethod(env, handler, "GetCourseElapsed");
            push(env, getPublicMember(env, attempts, name),
                construct(
                    env, ClassNumber::qxInteractionAttempt, { interaction, Ai(env, mvmplus::atomToInt32(elapsed)) }));
        }
        Atom client = getProperty(env, handler, "TinCan");
        if (mvmplus::atomIsObject(client) && flag(env, interaction, "Answered"))
            callMethod(env, client, "InteractionAnswered", { me(self), interaction });
    }
    std::u16string key = memberText(env, interaction, "AbsoluteLMSId") + u"_"
        + numberText(env, intField(env, self, "m_nAttempts")) + u"_"
        + numberText(env, memberInt(env, interaction, "AttemptCount") - 1);
    sendMessage(env, handler,
        { textAtom(env, "QX_StoreQuestionResult"), field(env, self, "m_strId"), textAtom(env, key),
            textAtom(env, memberText(env, interaction, "LMSId")), textAtom(env, memberText(env, interaction, "Type")),
            textAtom(env, memberText(env, interaction, "CorrectResponse")),
            textAtom(env, memberText(env, interaction, "UserResponse")),
            Ai(env, memberInt(env, interaction, "Latency")), textAtom(env, memberText(env, interaction, "Status")),
            Ai(env, memberInt(env, interaction, "Score")), callMethod(env, utils(env), "GetCurrentTimeString"),
            Ai(env, 1), Ai(env, memberInt(env, interaction, "QuestionIndex")),
            textAtom(env, memberText(env, interaction, "Description")), field(env, self, "m_strLMSText"),
            A(isTracked) });
    if (batch)
        return;
    updateReferenceScore(env, self, false);
    callMethod(env, me(self), "UpdateQuizScore");
}

void qxQuiz_UpdateQuizScore(EventDispatcherObject* self, MethodEnv* env)
{
    QuizWalk walk(env, self, "UpdateQuizScore");
    if (!walk.entered())
        return;
    sendMessage(env, handlerOf(env, self),
        { textAtom(env, "QX_UpdateQuizResults"), field(env, self, "m_strId"), field(env, self, "m_strLMSText"),
            getProperty(env, me(self), "PassScore"), getProperty(env, me(self), "PassPercent"),
            getProperty(env, me(self), "Score"), getProperty(env, me(self), "PercentScore") });
    Atom links = field(env, self, "m_arrQuizLinks");
    for (uint32_t i = 0; i < countOf(env, links); ++i)
        callMethod(env, itemOf(env, links, i), "UpdateQuizScore");
}

// ---- reset, resume and results ----

namespace {

// The scenes of the quiz's slides and draws, by absolute id, each once, in the order met; `each`
// runs on every slide or draw first.
template <class Each> std::vector<Atom> scenesOf(MethodEnv* env, BaseObject* self, Each each)
{
    std::vector<Atom> scenes;
    std::vector<std::u16string> ids;
    Atom slideIds = field(env, self, "m_arrSlideIds");
    Atom handler = handlerOf(env, self);
    for (uint32_t i = 0; mvmplus::atomIsObject(handler) && i < countOf(env, slideIds); ++i) {
        Atom found = callMethod(env, handler, "GetObjectByReference", { itemOf(env, slideIds, i), trueAtom });
        bool slide = isSlide(env, found);
        if (!slide && !isSlideDraw(env, found))
            continue;
        each(found, slide);
        Atom scene = getProperty(env, found, "Scene");
        if (!mvmplus::atomIsObject(scene))
            continue;
        std::u16string id = memberText(env, scene, "AbsoluteId");
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
            scenes.push_back(scene);
        }
    }
    return scenes;
}

void handScenes(MethodEnv* env, BaseObject* self, const std::vector<Atom>& scenes)
{
    Atom map = newPlainObject(env);
    for (Atom scene : scenes) {
        callMethod(env, scene, "BuildResumeData");
        setPublicMember(env, map, newText(env, memberText(env, scene, "AbsoluteId")), scene);
    }
    Atom handler = handlerOf(env, self);
    if (mvmplus::atomIsObject(handler))
        callMethod(env, handler, "UpdateResumeScenes", { map });
}

} // namespace

void qxQuiz_Reset(EventDispatcherObject* self, bool full, MethodEnv* env)
{
    QuizWalk walk(env, self, "Reset");
    if (!walk.entered())
        return;
    setField(env, self, "m_bCompleted", falseAtom);
    Atom variables = field(env, self, "m_oVariableManager");
    if (mvmplus::atomIsObject(variables))
        callMethod(env, variables, "ResetVariables");
    Atom list = field(env, self, "m_arrInteractions");
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        callMethod(env, itemOf(env, list, i), "Reset");
    std::vector<Atom> scenes = scenesOf(env, self, [&](Atom found, bool slide) {
        if (slide) {
            callMethod(env, found, "RemoveQuizOwner", { me(self) });
            callMethod(env, found, "Reset");
        } else {
            callMethod(env, found, "ResetDraw");
        }
        Atom scene = getProperty(env, found, "Scene");
        if (mvmplus::atomIsObject(scene))
            callMethod(env, scene, slide ? "UpdateSlideResume" : "UpdateSlideDrawResume", { found, falseAtom });
    });
    handScenes(env, self, scenes);
    setField(env, self, "m_arrInteractions", newArray(env));
    for (const char* name : { "m_nMaxScore", "m_nScore", "m_nCurrentMaxScore" })
        setInt(env, self, name, 0);
    setField(env, self, "m_bEvaluated", falseAtom);
    if (full) {
        setInt(env, self, "m_nAttempts", 0);
        setField(env, self, "m_listAttempts", newPlainObject(env));
        setField(env, self, "m_arrAttemptKeys", newArray(env));
    } else {
        addInt(env, self, "m_nAttempts", 1);
    }
    callMethod(env, me(self), "LinkSlides");
    Atom reference = scoreRef(env, self);
    if (mvmplus::atomIsObject(reference))
        callMethod(env, reference, "Reset");
    for (Atom member : memberQuizzes(env, self))
        callMethod(env, member, "Reset", { A(full) });
    Atom handler = handlerOf(env, self);
    if (tracked(env, self) && mvmplus::atomIsObject(handler))
        setProperty(env, handler, "CourseComplete", falseAtom);
    if (mvmplus::atomIsObject(reference))
        callMethod(env, reference, "UpdateStatus", { falseAtom });
}

Atom qxQuiz_UpdateQuizResume(EventDispatcherObject* self, MethodEnv* env)
{
    std::vector<Atom> scenes = scenesOf(env, self, [&](Atom found, bool slide) {
        if (!slide)
            callMethod(env, found, "BuildAndUpdate");
    });
    handScenes(env, self, scenes);
    return undefinedAtom;
}

String* qxQuiz_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string out;
    out += flag(env, me(self), "m_bEvaluated") ? u"1" : u"0";
    out += flag(env, me(self), "m_bCompleted") ? u"1" : u"0";
    return newText(env, out);
}

void qxQuiz_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    std::u16string flags = text ? units(text) : u"";
    setField(env, self, "m_bEvaluated", A(flags.size() > 0 && flags[0] == u'1'));
    setField(env, self, "m_bCompleted", A(flags.size() > 1 && flags[1] == u'1'));
    Atom reference = scoreRef(env, self);
    if (mvmplus::atomIsObject(reference))
        callMethod(env, reference, "UpdateStatus", { trueAtom });
}

void qxQuiz_UpdateOnResume(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = field(env, self, "m_arrInteractions");
    for (uint32_t i = 0; i < countOf(env, list); ++i) {
        Atom interaction = itemOf(env, list, i);
        if (memberInt(env, interaction, "AttemptCount") <= 0)
            continue;
        addInt(env, self, "m_nCurrentMaxScore", memberInt(env, interaction, "MaxScore"));
        addInt(env, self, "m_nScore", memberInt(env, interaction, "Score"));
    }
    updateReferenceScore(env, self, true);
    callMethod(env, me(self), "UpdateQuizScore");
}

Atom qxQuiz_GetZQXML(EventDispatcherObject* self, MethodEnv* env)
{
    auto attribute = [&](const char* name, const std::u16string& value) {
        return u" " + std::u16string(name, name + std::strlen(name)) + u"=\"" + xmlAttributeText(env, value) + u"\"";
    };
    Atom self_ = me(self);
    std::u16string xml = u"<quiz" + attribute("idRef", textField(env, self_, "m_strId"));
    std::u16string duration = numberText(env, intField(env, self, "m_nDuration"));
    if (flag(env, self_, "m_bSurvey")) {
        xml += attribute("duration", duration);
        xml += attribute("status", flag(env, self_, "m_bCompleted") ? u"complete" : u"incomplete");
    } else {
        xml += attribute("score", numberText(env, numberOf(env, self_, "Score")));
        xml += attribute("possibleScore", numberText(env, numberOf(env, self_, "MaxScore")));
        xml += attribute("duration", duration);
        xml += attribute("status", flag(env, self_, "Passed") ? u"pass" : u"fail");
    }
    Atom element = parseXml(env, xml + u"/>");
    QuizWalk walk(env, self, "GetZQXML");
    if (isAggregate(env, self)) {
        Atom quizzes = parseXml(env, u"<quizzes/>");
        callMethod(env, element, "appendChild", { quizzes });
        for (Atom member : walk.entered() ? memberQuizzes(env, self) : std::vector<Atom> {}) {
            Atom child = callMethod(env, member, "GetZQXML");
            if (mvmplus::atomIsObject(child))
                callMethod(env, quizzes, "appendChild", { child });
        }
        return element;
    }
    Atom interactions = parseXml(env, u"<interactions/>");
    callMethod(env, element, "appendChild", { interactions });
    Atom attempts = field(env, self, "m_listAttempts");
    Atom keys = field(env, self, "m_arrAttemptKeys");
    for (uint32_t k = 0; k < countOf(env, keys); ++k) {
        Atom key = itemOf(env, keys, k);
        String* name = newText(env, textOf(env, key));
        if (!hasPublicMember(env, attempts, name))
            continue;
        Atom entry = getPublicMember(env, attempts, name);
        uint32_t count = countOf(env, entry);
        if (count == 0)
            continue;
        Atom first = getProperty(env, itemOf(env, entry, 0), "Interaction");
        Atom holder = parseXml(env,
            u"<interaction" + attribute("idRef", textOf(env, key)) + attribute("type", memberText(env, first, "Type"))
                + u"/>");
        bool any = false;
        for (uint32_t i = 0; i < count; ++i) {
            Atom child = callMethod(env, itemOf(env, entry, i), "GetZQXML", { A(i + 1 == count) });
            if (!mvmplus::atomIsObject(child))
                continue;
            callMethod(env, holder, "appendChild", { child });
            any = true;
        }
        if (any)
            callMethod(env, interactions, "appendChild", { holder });
    }
    return element;
}

void qxQuiz_MarkAttemptsSent(EventDispatcherObject* self, MethodEnv* env)
{
    Atom attempts = field(env, self, "m_listAttempts");
    for (Atom key : keysOf(env, attempts)) {
        Atom entry = getPublicMember(env, attempts, newText(env, textOf(env, key)));
        for (uint32_t i = 0; i < countOf(env, entry); ++i)
            setProperty(env, itemOf(env, entry, i), "Sent", trueAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
