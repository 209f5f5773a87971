// The quizzing classes' shared helpers.

#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cmath>

namespace tapestry::quiz {

namespace {
const char* const kDataPackage = "com.brightlane.qx.v3_0.data.player.quizzing";
}

std::u16string joined(const std::vector<std::u16string>& items)
{
    std::u16string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += kSeparator;
        out += items[i];
    }
    return out;
}

std::vector<std::u16string> splitResponse(const std::u16string& text)
{
    std::vector<std::u16string> out;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(kSeparator, from);
        if (at == std::u16string::npos) {
            out.push_back(text.substr(from));
            return out;
        }
        out.push_back(text.substr(from, at - from));
        from = at + 3;
    }
}

bool isKind(MethodEnv* env, Atom value, const char* cls, const char* package)
{
    if (!mvmplus::atomIsObject(value))
        return false;
    Atom found = definitionIfAny(env, package, cls);
    return mvmplus::atomIsObject(found)
        && static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(found))->isInstance(value);
}

bool isSlide(MethodEnv* env, Atom value) { return isKind(env, value, "qxSlide", "com.brightlane.qx.v3_0.core.slide"); }
bool isSlideDraw(MethodEnv* env, Atom value)
{
    return isKind(env, value, "qxSlideDraw", "com.brightlane.qx.v3_0.core.slide");
}

Atom evalStatements(MethodEnv* env, Atom answer)
{
    return member(env, member(env, answer, "evaluate"), "evalstatements");
}

std::vector<Atom> statementsOf(MethodEnv* env, Atom answer, const char* cls)
{
    std::vector<Atom> out;
    Atom statements = evalStatements(env, answer);
    for (uint32_t i = 0; i < countOf(env, statements); ++i) {
        Atom statement = itemOf(env, statements, i);
        if (isKind(env, statement, cls, kDataPackage))
            out.push_back(statement);
    }
    return out;
}

Atom utils(MethodEnv* env) { return courseClass(env, mvmplus::courseplayer::ClassNumber::qxUtils)->toAtom(); }

Atom newScope(MethodEnv* env, Atom origin)
{
    return construct(env, mvmplus::courseplayer::ClassNumber::qxScopeInfo, { origin, nullObjectAtom });
}

void runActions(MethodEnv* env, Atom target, Atom actions)
{
    if (!mvmplus::atomIsObject(target))
        return;
    Atom event = construct(env, mvmplus::courseplayer::ClassNumber::qxExecuteActionEvent,
        { textAtom(env, "qx_executeactions"), target, actions });
    callMethod(env, target, "dispatchEvent", { event });
}

void dispatchPlayerEvent(MethodEnv* env, Atom target, const char* type)
{
    if (!mvmplus::atomIsObject(target))
        return;
    Atom cls = definition(env, "com.brightlane.wg.v3_0", "wgPlayerEvent");
    Atom event = constructClass(env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls)),
        { textAtom(env, type), nullObjectAtom, trueAtom, falseAtom });
    callMethod(env, target, "dispatchEvent", { event });
}

void sendMessage(MethodEnv* env, Atom handler, std::initializer_list<Atom> values)
{
    if (!mvmplus::atomIsObject(handler))
        return;
    Atom function = getProperty(env, handler, "SendHtmlMessage");
    Atom list = newArray(env);
    for (Atom value : values)
        push(env, list, value);
    callMethod(env, function, "apply", { handler, list });
}

std::vector<Atom> memberQuizzes(MethodEnv* env, const mvmplus::BaseObject* quiz)
{
    std::vector<Atom> out;
    Atom ids = field(env, quiz, "m_arrQuizIds");
    Atom handler = handlerOf(env, quiz);
    for (uint32_t i = 0; i < countOf(env, ids); ++i) {
        Atom id = itemOf(env, ids, i);
        Atom found = mvmplus::atomIsObject(handler)
            ? callMethod(env, handler, "GetQuiz", { textAtom(env, textOf(env, id)) })
            : nullObjectAtom;
        if (isKind(env, found, "qxQuiz"))
            out.push_back(found);
        else
            trace(env, u"ERROR: QUIZ NOT FOUND: " + textOf(env, id));
    }
    return out;
}

double truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    double t = std::trunc(value);
    // ToInt32 wraps; the scores never reach it, but a wrapped value must not be larger than the input.
    if (t >= 2147483648.0 || t < -2147483648.0)
        return 0;
    return t;
}

Atom parseXml(MethodEnv* env, const std::u16string& text)
{
    Atom cls = definition(env, "", "XML");
    return constructClass(env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls)), { textAtom(env, text) });
}

} // namespace tapestry::quiz
