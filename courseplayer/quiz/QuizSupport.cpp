// The quizzing classes' shared helpers.

#include "courseplayer/quiz/QuizSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/courseplayer/quiz/Slots/qxQuiz.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include <cmath>

namespace tapestry::quiz {

// An empty list and a list holding one empty text both give the empty text. Splitting that gives
// one empty entry, so an empty list does not survive the round trip.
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

// Keeps empty entries: "a|#||#|b" gives a, an empty text and b, and a trailing separator gives a
// last empty entry. An item that itself contains the separator comes back as several.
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
        // Steps over the three characters of kSeparator; the number has to change together with
        // that text.
        from = at + 3;
    }
}

// An answer without an evaluate element gives undefined at each step instead of raising, and
// countOf then sees 0 entries.
Atom evalStatements(MethodEnv* env, Atom answer)
{
    return member(env, member(env, answer, "evaluate"), "evalstatements");
}

// Keeps the order of the data and passes over entries of other classes without a trace.
std::vector<Atom> statementsOf(MethodEnv* env, Atom answer, CourseClass cls)
{
    std::vector<Atom> out;
    Atom statements = evalStatements(env, answer);
    for (uint32_t i = 0; i < countOf(env, statements); ++i) {
        Atom statement = itemOf(env, statements, i);
        if (isA(env, statement, cls))
            out.push_back(statement);
    }
    return out;
}

Atom newScope(MethodEnv* env, Atom origin)
{
    return construct(env, mvmplus::courseplayer::ClassNumber::qxScopeInfo, { origin, nullObjectAtom });
}

// The target is both the origin written into the event and the object that dispatches it. A target
// that is not an object is ignored.
void runActions(MethodEnv* env, Atom target, Atom actions)
{
    if (!mvmplus::atomIsObject(target))
        return;
    Atom event = construct(env, mvmplus::courseplayer::ClassNumber::qxExecuteActionEvent,
        { textAtom(env, "qx_executeactions"), target, actions });
    call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, target, event);
}

// A target that is not an object is ignored, so callers need no test of their own.
void dispatchPlayerEvent(MethodEnv* env, Atom target, const char* type)
{
    if (!mvmplus::atomIsObject(target))
        return;
    Atom event = construct(
        env, mvmplus::courseplayer::Type::wgPlayerEvent, textAtom(env, type), nullObjectAtom, trueAtom, falseAtom);
    call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, target, event);
}

void sendMessage(MethodEnv* env, Atom handler, std::initializer_list<Atom> values)
{
    if (!mvmplus::atomIsObject(handler))
        return;
    // The message takes any number of values: the method is applied to the list of them.
    Atom function = boundMethod(env, mvmplus::atomObject(handler), nullObjectAtom,
        mvmplus::courseplayer::Member::qxActionHandler_SendHtmlMessage);
    // The values keep their order, with the message name first, and the handler is passed as the
    // receiver of the applied method. The course status message, for example, arrives as seven
    // arguments.
    Atom list = newArray(env);
    for (Atom value : values)
        push(env, list, value);
    call(env, mvmplus::builtin::Member::Function_apply, function, handler, list);
}

// Looks the ids up anew on each call, so the result follows changes in the handler's quizzes. An
// id listed twice gives its quiz twice, and without a handler every id is traced as not found.
std::vector<Atom> memberQuizzes(MethodEnv* env, mvmplus::BaseObject* quiz)
{
    std::vector<Atom> out;
    Atom ids = A(slots<mvmplus::courseplayer::qxQuizInstanceSlots>(env, quiz)->m_arrQuizIds);
    Atom handler = slots<mvmplus::courseplayer::qxObjectInstanceSlots>(env, quiz)->m_oActionHandler;
    for (uint32_t i = 0; i < countOf(env, ids); ++i) {
        Atom id = itemOf(env, ids, i);
        Atom found = mvmplus::atomIsObject(handler)
            ? call(env, mvmplus::courseplayer::Member::qxActionHandler_GetQuiz, handler, textAtom(env, textOf(env, id)))
            : nullObjectAtom;
        if (isA(env, found, mvmplus::courseplayer::Type::qxQuiz))
            out.push_back(found);
        else
            trace(env, u"ERROR: QUIZ NOT FOUND: " + textOf(env, id));
    }
    return out;
}

// 2.9 gives 2 and -2.9 gives -2. The range test applies to the value passed in, so for the score
// getters, which multiply by 100 first, it applies to the hundredfold score.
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

// Sets up no exception frame, so an error raised while parsing reaches the caller.
Atom parseXml(MethodEnv* env, const std::u16string& text)
{
    return construct(env, mvmplus::builtin::Type::XML, textAtom(env, text));
}

// The message is written only on failure and keeps its old content on success, so the return value
// has to be checked first. Only exceptions of the virtual machine are caught; other C++ exceptions
// pass through.
bool storeCall(MethodEnv* env, const std::function<void()>& body, std::u16string& message)
{
    mvmplus::ExceptionFrame guard(env->core());
    try {
        body();
        // The frame has to be closed on the normal path, just as the catch path opens with
        // beginCatchFrame before it touches the thrown value.
        guard.endTryFrame();
        return true;
    } catch (mvmplus::Exception* thrown) {
        guard.beginCatchFrame();
        Atom error = thrown->atom();
        // Script code can throw any value, and only an Error has the message slot, so the class is
        // tested before the slot is read.
        message = textOf(env,
            isA(env, error, mvmplus::builtin::Type::Error)
                ? slotsOf<mvmplus::builtin::ErrorInstanceSlots>(env, error)->message
                : undefinedAtom);
        return false;
    }
}

} // namespace tapestry::quiz
