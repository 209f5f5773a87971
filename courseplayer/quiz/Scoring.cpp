// The course scoring: the weighted score of its quiz and variable references, the course status
// with its must-pass references, and the status message to the hosting page; and the references.

#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/quiz/Ids/qxScoreRef.h"
#include "generated/courseplayer/quiz/qxScoreRef.h"
#include "generated/courseplayer/quiz/qxScoring.h"
#include "generated/courseplayer/triggers/qxObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;

namespace {

bool isViewScoring(MethodEnv* env, const BaseObject* self) { return textField(env, me(self), "m_strType") == u"view"; }

std::vector<Atom> scoreRefsOf(MethodEnv* env, const BaseObject* self)
{
    std::vector<Atom> out;
    Atom list = field(env, self, "m_arrScoreRefs");
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        out.push_back(itemOf(env, list, i));
    return out;
}

// The quiz a reference names; a missing one is traced (the reference then scores 0 and does not
// hold up completion).
Atom referencedQuiz(MethodEnv* env, Atom handler, const std::u16string& id)
{
    Atom quiz
        = mvmplus::atomIsObject(handler) ? callMethod(env, handler, "GetQuiz", { textAtom(env, id) }) : nullObjectAtom;
    if (!mvmplus::atomIsObject(quiz)) {
        trace(env, u"ERROR: The score reference names no quiz: " + id);
        return nullObjectAtom;
    }
    return quiz;
}

Atom referencedVariable(MethodEnv* env, Atom handler, const std::u16string& name)
{
    Atom variable = mvmplus::atomIsObject(handler)
        ? callMethod(env, handler, "GetVariable", { textAtom(env, name), trueAtom })
        : nullObjectAtom;
    if (!mvmplus::atomIsObject(variable)) {
        trace(env, u"ERROR: The score reference names no variable: " + name);
        return nullObjectAtom;
    }
    return variable;
}

// A variable's value as a score: true Booleans the maximum, numbers their value, anything else 0.
double variableValue(MethodEnv* env, const BaseObject* self, Atom variable, bool truncate)
{
    if (!mvmplus::atomIsObject(variable))
        return 0;
    std::u16string type = textField(env, variable, "Type");
    Atom value = getProperty(env, variable, "Value");
    if (type == u"boolean")
        return mvmplus::atomToBoolean(value) ? intField(env, self, "m_nMaxValue") : 0;
    if (type == u"number")
        return truncate ? truncated(toNumber(value)) : toNumber(value);
    return 0;
}

void setScore(MethodEnv* env, const BaseObject* self, double score)
{
    setField(env, self, "m_nScore", num(env, score));
    setField(env, self, "m_nWeightedScore", num(env, score * intField(env, self, "m_nWeight")));
}

std::u16string courseStatus(MethodEnv* env, BaseObject* self)
{
    std::u16string type = textField(env, me(self), "m_strType");
    bool complete = mvmplus::atomToBoolean(callMethod(env, me(self), "IsCourseComplete"));
    if (type == u"survey")
        return complete ? textField(env, me(self), "m_strPassStatus") : u"incomplete";
    if (type != u"quiz" || !complete)
        return u"incomplete";
    bool passed = numberOf(env, me(self), "Score") >= intField(env, self, "m_nPassPercent");
    std::u16string status = textField(env, me(self), passed ? "m_strPassStatus" : "m_strFailStatus");
    for (Atom reference : scoreRefsOf(env, self)) {
        if (flag(env, reference, "MustPass") && !flag(env, reference, "Passed"))
            return textField(env, me(self), "m_strFailStatus");
    }
    return status;
}

} // namespace

void qxScoring_classInit(ClassClosure* self, MethodEnv* env)
{
    const char* constants[][2] = { { "TYPE_QUIZ", "quiz" }, { "TYPE_SURVEY", "survey" }, { "TYPE_VIEW", "view" },
        { "STATUS_INCOMPLETE", "incomplete" } };
    for (auto& constant : constants)
        initConstant(env, self, constant[0], textAtom(env, constant[1]));
}

void qxScoring_constructor(EventDispatcherObject* self, Atom handler, Atom container, Atom data, MethodEnv* env)
{
    for (const char* name : { "m_nCurrentScore", "m_nMaxScore", "m_nCurrentMaxScore", "m_nWeightedScore", "m_nScore" })
        setField(env, self, name, num(env, 0));
    for (const char* name : { "m_nTotalWeight", "m_nPassPercent", "m_nViewThreshold" })
        setInt(env, self, name, 0);
    setField(env, self, "m_arrScoreRefs", nullObjectAtom);
    setText(env, self, "m_strStatus", u"incomplete");
    setText(env, self, "m_strType", u"quiz");
    setText(env, self, "m_strPassStatus", u"pass");
    setText(env, self, "m_strFailStatus", u"fail");
    setField(env, self, "m_dataScoring", isNothing(data) ? nullObjectAtom : data);
    constructBase(env, self,
        { handler, container, isNothing(data) ? nullObjectAtom : data, trueAtom, textAtom(env, "scoremgr") });
    setText(env, self, "m_strType", memberText(env, data, "type"));
    callMethod(env, me(self), "InitData");
}

void qxScoring_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = field(env, self, "m_dataScoring");
    setInt(env, self, "m_nPassPercent", memberInt(env, data, "passpercent"));
    setText(env, self, "m_strPassStatus", memberText(env, data, "passstatus"));
    setText(env, self, "m_strFailStatus", memberText(env, data, "failstatus"));
    setInt(env, self, "m_nViewThreshold", memberInt(env, data, "viewthreshold"));
    if (isViewScoring(env, self))
        return;
    Atom list = newArray(env);
    setField(env, self, "m_arrScoreRefs", list);
    Atom references = member(env, data, "scorerefs");
    double weighted = 0;
    for (uint32_t i = 0; i < countOf(env, references); ++i) {
        Atom reference
            = construct(env, ClassNumber::qxScoreRef, { handlerOf(env, self), me(self), itemOf(env, references, i) });
        addInt(env, self, "m_nTotalWeight", memberInt(env, reference, "Weight"));
        weighted += numberOf(env, reference, "WeightedScore");
        push(env, list, reference);
    }
    setField(env, self, "m_nWeightedScore", num(env, weighted));
    setField(env, self, "m_nScore", num(env, weighted / intField(env, self, "m_nTotalWeight")));
}

void qxScoring_UpdateScore(EventDispatcherObject* self, Atom, bool silent, MethodEnv* env)
{
    setField(env, self, "m_nWeightedScore", num(env, 0));
    if (isViewScoring(env, self))
        return;
    double weighted = 0;
    for (Atom reference : scoreRefsOf(env, self))
        weighted += numberOf(env, reference, "WeightedScore");
    setField(env, self, "m_nWeightedScore", num(env, weighted));
    setField(env, self, "m_nScore", num(env, weighted / intField(env, self, "m_nTotalWeight")));
    callMethod(env, me(self), "UpdateStatus", { A(silent) });
}

void qxScoring_RecalculateScore(EventDispatcherObject* self, MethodEnv* env)
{
    setInt(env, self, "m_nTotalWeight", 0);
    setField(env, self, "m_nWeightedScore", num(env, 0));
    setField(env, self, "m_nScore", num(env, 0));
    if (isViewScoring(env, self))
        return;
    int32_t total = 0;
    double weighted = 0;
    for (Atom reference : scoreRefsOf(env, self)) {
        total += memberInt(env, reference, "Weight");
        weighted += numberOf(env, reference, "WeightedScore");
    }
    setInt(env, self, "m_nTotalWeight", total);
    setField(env, self, "m_nWeightedScore", num(env, weighted));
    setField(env, self, "m_nScore", num(env, weighted / total));
}

void qxScoring_ResetScore(EventDispatcherObject* self, MethodEnv* env)
{
    setText(env, self, "m_strStatus", u"incomplete");
    if (!isViewScoring(env, self)) {
        for (Atom reference : scoreRefsOf(env, self))
            callMethod(env, reference, "Reset");
    }
    callMethod(env, me(self), "UpdateStatus", { falseAtom });
}

void qxScoring_UpdateStatus(EventDispatcherObject* self, bool silent, MethodEnv* env)
{
    if (isViewScoring(env, self))
        return;
    setText(env, self, "m_strStatus", courseStatus(env, self));
    if (silent)
        return;
    Atom handler = handlerOf(env, self);
    sendMessage(env, handler,
        { textAtom(env, "QX_UpdateStatus"), field(env, self, "m_strStatus"), getProperty(env, me(self), "Score"),
            Ai(env, 0), Ai(env, 100), Ai(env, intField(env, self, "m_nPassPercent")), field(env, self, "m_strType") });
    if (mvmplus::atomIsObject(handler))
        callMethod(env, handler, "UpdateZQResults");
}

String* qxScoring_ZQStatus_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, isViewScoring(env, self) ? u"incomplete" : courseStatus(env, self));
}

bool qxScoring_IsCourseComplete(EventDispatcherObject* self, MethodEnv* env)
{
    if (isViewScoring(env, self))
        return true;
    Atom handler = handlerOf(env, self);
    for (Atom reference : scoreRefsOf(env, self)) {
        if (textField(env, reference, "Type") != u"quiz" || !mvmplus::atomIsObject(handler))
            continue;
        Atom quiz = callMethod(env, handler, "GetQuiz", { textAtom(env, textField(env, reference, "ObjectRef")) });
        if (mvmplus::atomIsObject(quiz) && !flag(env, quiz, "QuizComplete"))
            return false;
    }
    return true;
}

void qxScoring_MarkAttemptsSent(EventDispatcherObject* self, MethodEnv* env)
{
    if (isViewScoring(env, self))
        return;
    Atom handler = handlerOf(env, self);
    for (Atom reference : scoreRefsOf(env, self)) {
        if (textField(env, reference, "Type") != u"quiz" || !mvmplus::atomIsObject(handler))
            continue;
        Atom quiz = callMethod(env, handler, "GetQuiz", { textAtom(env, textField(env, reference, "ObjectRef")) });
        if (mvmplus::atomIsObject(quiz))
            callMethod(env, quiz, "MarkAttemptsSent");
    }
}

int32_t qxScoring_ScoreRefCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(countOf(env, field(env, self, "m_arrScoreRefs")));
}
Atom qxScoring_GetScoreRefAt(EventDispatcherObject* self, int32_t index, MethodEnv* env)
{
    Atom list = field(env, self, "m_arrScoreRefs");
    if (!mvmplus::atomIsObject(list))
        return nullObjectAtom;
    return index >= 0 && static_cast<uint32_t>(index) < countOf(env, list)
        ? itemOf(env, list, static_cast<uint32_t>(index))
        : undefinedAtom;
}
double qxScoring_Score_get(EventDispatcherObject* self, MethodEnv* env)
{
    return isViewScoring(env, self) ? 0 : truncated(toNumber(field(env, self, "m_nScore")) * 100) / 100;
}
double qxScoring_WeightedScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    return truncated(toNumber(field(env, self, "m_nWeightedScore")) * 100) / 100;
}
int32_t qxScoring_PassPercent_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nPassPercent");
}
String* qxScoring_PassStatus_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strPassStatus"));
}
String* qxScoring_FailStatus_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strFailStatus"));
}
int32_t qxScoring_ViewThreshold_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nViewThreshold");
}
String* qxScoring_ScoreType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strType"));
}
String* qxScoring_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/scoring");
}

// ---- qxScoreRef ----

void qxScoreRef_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "REF_TYPE_QUIZ", textAtom(env, "quiz"));
    initConstant(env, self, "REF_TYPE_VAR", textAtom(env, "variable"));
}

void qxScoreRef_constructor(BaseObject* self, Atom handler, Atom scoring, Atom data, MethodEnv* env)
{
    setField(env, self, "m_dataScoreRef", isNothing(data) ? nullObjectAtom : data);
    setField(env, self, "m_oActionHandler", isNothing(handler) ? nullObjectAtom : handler);
    setField(env, self, "m_oScoreHandler", isNothing(scoring) ? nullObjectAtom : scoring);
    setText(env, self, "m_strType", u"");
    setText(env, self, "m_strRef", u"");
    setInt(env, self, "m_nMaxValue", 100);
    setInt(env, self, "m_nWeight", 0);
    for (const char* name : { "m_nScore", "m_nWeightedScore", "m_nLastWeightedScore" })
        setField(env, self, name, num(env, 0));
    setField(env, self, "m_bMustPass", falseAtom);
    callMethod(env, me(self), "InitData");
}

void qxScoreRef_InitData(BaseObject* self, MethodEnv* env)
{
    Atom data = field(env, self, "m_dataScoreRef");
    std::u16string type = memberText(env, data, "type");
    std::u16string ref = memberText(env, data, "ref");
    setText(env, self, "m_strType", type);
    setText(env, self, "m_strRef", ref);
    setInt(env, self, "m_nWeight", memberInt(env, data, "weight"));
    setField(env, self, "m_bMustPass", A(memberFlag(env, data, "mustpass")));
    Atom handler = handlerOf(env, self);
    if (type == u"quiz") {
        Atom quiz = referencedQuiz(env, handler, ref);
        if (mvmplus::atomIsObject(quiz))
            callMethod(env, quiz, "SetScoreRef", { me(self) });
    } else if (type == u"variable") {
        setInt(env, self, "m_nMaxValue", memberInt(env, data, "maxvalue"));
        Atom variable = referencedVariable(env, handler, ref);
        setScore(env, self, variableValue(env, self, variable, false));
        if (mvmplus::atomIsObject(variable))
            callMethod(env, variable, "addEventListener",
                { textAtom(env, "qx_evt_var_changed"), getProperty(env, me(self), "UpdateScore"), falseAtom, Ai(env, 0),
                    falseAtom });
    }
}

void qxScoreRef_UpdateScore(BaseObject* self, Atom, bool silent, MethodEnv* env)
{
    setField(env, self, "m_nLastWeightedScore", field(env, self, "m_nWeightedScore"));
    std::u16string type = textField(env, me(self), "m_strType");
    Atom handler = handlerOf(env, self);
    double score = 0;
    if (type == u"variable") {
        Atom variable = referencedVariable(env, handler, textField(env, me(self), "m_strRef"));
        score = std::min(
            variableValue(env, self, variable, false), static_cast<double>(intField(env, self, "m_nMaxValue")));
        if (std::isnan(score))
            score = 0;
    } else if (type == u"quiz") {
        Atom quiz = referencedQuiz(env, handler, textField(env, me(self), "m_strRef"));
        double maximum = mvmplus::atomIsObject(quiz) ? numberOf(env, quiz, "MaxScore") : 0;
        score = maximum == 0 ? 0 : numberOf(env, quiz, "Score") / maximum * 100;
    }
    setScore(env, self, score);
    Atom scoring = field(env, self, "m_oScoreHandler");
    if (mvmplus::atomIsObject(scoring))
        callMethod(env, scoring, "UpdateScore", { me(self), A(silent) });
}

void qxScoreRef_Reset(BaseObject* self, MethodEnv* env)
{
    for (const char* name : { "m_nScore", "m_nWeightedScore", "m_nLastWeightedScore" })
        setField(env, self, name, num(env, 0));
    if (textField(env, me(self), "m_strType") == u"variable") {
        Atom variable = referencedVariable(env, handlerOf(env, self), textField(env, me(self), "m_strRef"));
        double value = variableValue(env, self, variable, true);
        setScore(env, self, std::min(static_cast<double>(intField(env, self, "m_nMaxValue")), value));
    }
    Atom scoring = field(env, self, "m_oScoreHandler");
    if (mvmplus::atomIsObject(scoring))
        callMethod(env, scoring, "RecalculateScore");
}

void qxScoreRef_UpdateStatus(BaseObject* self, bool silent, MethodEnv* env)
{
    Atom scoring = field(env, self, "m_oScoreHandler");
    if (mvmplus::atomIsObject(scoring))
        callMethod(env, scoring, "UpdateStatus", { A(silent) });
}

bool qxScoreRef_Passed_get(BaseObject* self, MethodEnv* env)
{
    if (textField(env, me(self), "m_strType") != u"quiz")
        return false;
    Atom quiz = referencedQuiz(env, handlerOf(env, self), textField(env, me(self), "m_strRef"));
    return mvmplus::atomIsObject(quiz) && flag(env, quiz, "Passed");
}

bool qxScoreRef_MustPass_get(BaseObject* self, MethodEnv* env) { return flag(env, me(self), "m_bMustPass"); }
String* qxScoreRef_ObjectRef_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strRef"));
}
String* qxScoreRef_Type_get(BaseObject* self, MethodEnv* env) { return textOrNull(env, field(env, self, "m_strType")); }
int32_t qxScoreRef_Weight_get(BaseObject* self, MethodEnv* env) { return intField(env, self, "m_nWeight"); }
double qxScoreRef_Score_get(BaseObject* self, MethodEnv* env) { return toNumber(field(env, self, "m_nScore")); }
double qxScoreRef_WeightedScore_get(BaseObject* self, MethodEnv* env)
{
    return toNumber(field(env, self, "m_nWeightedScore"));
}
double qxScoreRef_LastWeightedScore_get(BaseObject* self, MethodEnv* env)
{
    return toNumber(field(env, self, "m_nLastWeightedScore"));
}
int32_t qxScoreRef_MaxValue_get(BaseObject* self, MethodEnv* env) { return intField(env, self, "m_nMaxValue"); }

} // namespace mvmplus::courseplayer::compiled
