// The question kinds: how a response matches an answer, how it reads as text and what the
// correct response reads: choices as a set, typed text against accepted texts, pairs as a set, and
// numeric and custom answers through the condition engine.

#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/model/Ids/qdEvalStatementCondition.h"
#include "generated/courseplayer/model/Ids/qdEvalStatementEquals.h"
#include "generated/courseplayer/model/Ids/qdEvalStatementPair.h"
#include "generated/courseplayer/quiz/qxInteraction.h"
#include "generated/courseplayer/quiz/qxInteractionChoice.h"
#include "generated/courseplayer/quiz/qxInteractionCustom.h"
#include "generated/courseplayer/quiz/qxInteractionFillin.h"
#include "generated/courseplayer/quiz/qxInteractionMatching.h"
#include "generated/courseplayer/quiz/qxInteractionNumeric.h"
#include "generated/courseplayer/triggers/Ids/qxCondition.h"

#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/courseplayer/quiz/Ids/qxInteraction.h"
#include "generated/courseplayer/quiz/Ids/qxResponseData.h"
#include "generated/courseplayer/quiz/Slots/qxInteraction.h"
#include "generated/courseplayer/quiz/Slots/qxResponseData.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include <functional>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;

namespace {

struct Response {
    std::u16string choice;
    std::u16string statement;
};

// Reads the response list afresh on each call, so the copies reflect the question's state at that
// moment. Order and duplicates are kept: the matching methods compare the number of entries, and
// the text builders join them in this order.
std::vector<Response> responsesOf(MethodEnv* env, BaseObject* self)
{
    std::vector<Response> out;
    Atom list = A(slots<qxInteractionInstanceSlots>(env, self)->m_arrUserResponse);
    for (uint32_t i = 0; i < countOf(env, list); ++i) {
        Atom response = itemOf(env, list, i);
        out.push_back({ units(slotsOf<qxResponseDataInstanceSlots>(env, response)->m_strChoice),
            units(slotsOf<qxResponseDataInstanceSlots>(env, response)->m_strStatement) });
    }
    return out;
}

// Asks the question itself to turn a reference, such as a choice id, into its reporting text. The
// lookup goes through the script member, so it needs the live object and not just the id.
std::u16string lmsText(MethodEnv* env, BaseObject* self, const std::u16string& reference)
{
    return textOf(env, call(env, Member::qxInteraction_GetLMSText, self->toAtom(), textAtom(env, reference)));
}

void setResponseText(MethodEnv* env, BaseObject* self, const std::vector<std::u16string>& items)
{
    storeString(self, &slots<qxInteractionInstanceSlots>(env, self)->m_strUserResponse, newText(env, joined(items)));
}

// The kept correct-response text, or (when it is empty and the question no survey) the one `build`
// makes from the correct answer, kept once it is not empty.
String* correctResponse(MethodEnv* env, BaseObject* self, const std::function<std::u16string(Atom)>& build)
{
    qxInteractionInstanceSlots* interactionSlots = slots<qxInteractionInstanceSlots>(env, self);
    // A kept text wins over building. A survey returns here even with an empty text, so neither
    // the correct answer is fetched nor `build` run for it.
    std::u16string kept = units(interactionSlots->m_strCorrectResponse);
    if (!kept.empty() || (interactionSlots->m_bSurvey != 0))
        return newText(env, kept);
    // The answer may come back as something other than an object. The builders passed in test for
    // that themselves before they look for statements.
    std::u16string made = build(call(env, Member::qxInteraction_GetCorrectAnswer, self->toAtom()));
    // An empty result is stored too, but it reads as not kept, so the next read builds again. A
    // text that depends on a slide or an answer set later can therefore still appear.
    storeString(self, &interactionSlots->m_strCorrectResponse, newText(env, made));
    return newText(env, made);
}

// The first evaluation statement when it is a condition, else nothing.
Atom firstCondition(MethodEnv* env, Atom answer)
{
    // Only the first statement counts, and within it only the first condition. An answer whose
    // condition statement comes second gives undefined here, which both callers treat as having no
    // condition.
    Atom statements = evalStatements(env, answer);
    if (countOf(env, statements) == 0)
        return undefinedAtom;
    Atom first = itemOf(env, statements, 0);
    if (!isA(env, first, Type::qdEvalStatementCondition))
        return undefinedAtom;
    Atom conditions = member(env, first, "conditionstatements");
    return countOf(env, conditions) ? itemOf(env, conditions, 0) : undefinedAtom;
}

bool conditionHolds(MethodEnv* env, BaseObject* self, Atom answer)
{
    // The responses are not passed on: the condition is evaluated in the slide's scope and has to
    // find the values it compares there. A missing condition or slide makes the answer wrong
    // instead of raising an error.
    Atom condition = firstCondition(env, answer);
    Atom slide = slots<qxInteractionInstanceSlots>(env, self)->m_oSlideOwner;
    if (!present(condition) || !mvmplus::atomIsObject(slide))
        return false; // conditions are read in the scope of the question's slide
    Atom scope = newScope(env, slide);
    return mvmplus::atomToBoolean(
        callStatic(env, Member::qxCondition_static_EvaluateStatement, condition, scope, nullObjectAtom));
}

// The learner's entries just as they were given, without the lookup through lmsText. For fill-in
// and numeric questions the response already is the text, while a choice question holds an id that
// must be resolved first.
std::vector<std::u16string> typedTexts(MethodEnv* env, BaseObject* self)
{
    std::vector<std::u16string> out;
    for (const Response& response : responsesOf(env, self))
        out.push_back(response.choice);
    return out;
}

// The text in lower case, as the scripting language's toLowerCase makes it.
std::u16string lowered(MethodEnv* env, const std::u16string& text)
{
    // Calling the script's own method keeps the case rules the same as in script code, beyond the
    // ASCII letters too.
    return textOf(env, call(env, builtin::Member::String_toLowerCase, textAtom(env, text)));
}

} // namespace

// ---- choice ----

void qxInteractionChoice_classInit(ClassClosure*, MethodEnv*) { }
void qxInteractionChoice_constructor(EventDispatcherObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    constructBase(env, self, { handler, data, slide });
}

// Every Equals statement must name a chosen choice, and there are as many as responses.
bool qxInteractionChoice_CheckAnswer(EventDispatcherObject* self, Atom answer, MethodEnv* env)
{
    // Compares ids, not display texts, and ignores order: statements a, b match responses b, a.
    // For distinct ids, equal counts plus every wanted id found mean equal sets. Without the count
    // check, responses a, b, c would also pass for a, b.
    std::vector<Atom> equals = statementsOf(env, answer, Type::qdEvalStatementEquals);
    std::vector<Response> responses = responsesOf(env, self);
    // With no Equals statement and no response the counts are both 0, the loop below does not run
    // and the answer matches.
    if (equals.size() != responses.size())
        return false;
    for (Atom statement : equals) {
        std::u16string wanted = memberText(env, statement, "choiceid");
        bool found = false;
        for (const Response& response : responses)
            found = found || response.choice == wanted;
        if (!found)
            return false;
    }
    return true;
}

void qxInteractionChoice_BuildUserResponseString(EventDispatcherObject* self, MethodEnv* env)
{
    // The joined texts follow the order of the responses, not that of the correct answer, so a
    // right answer given in another order can read differently from the correct-response text.
    std::vector<std::u16string> items;
    for (const Response& response : responsesOf(env, self))
        items.push_back(lmsText(env, self, response.choice));
    setResponseText(env, self, items);
}

String* qxInteractionChoice_CorrectResponse_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The lambda captures by reference, which holds because correctResponse calls it before
    // returning and does not keep it.
    return correctResponse(env, self, [&](Atom answer) {
        if (!mvmplus::atomIsObject(answer)) {
            trace(env,
                u"ERROR: There is no correct choice defined for the interaction \""
                    + units(textOrNull(env, get(env, Member::qxObject_Id, self->toAtom()))) + u"\"");
            // The empty text is not kept as a result, so the message is traced again on each later
            // read while the answer is still missing.
            return std::u16string();
        }
        std::vector<std::u16string> items;
        for (Atom statement : statementsOf(env, answer, Type::qdEvalStatementEquals))
            items.push_back(lmsText(env, self, memberText(env, statement, "choiceid")));
        return joined(items);
    });
}

String* qxInteractionChoice_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The base getter is called directly as a function, not looked up as a member. A lookup on
    // this object would lead back to this getter. The other kinds build their type text the same
    // way, each with its own suffix.
    return newText(env, units(qxInteraction_ObjectType_get(self, env)) + u"/choiceinteraction");
}

// ---- fill-in ----

void qxInteractionFillin_classInit(ClassClosure*, MethodEnv*) { }
void qxInteractionFillin_constructor(EventDispatcherObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    constructBase(env, self, { handler, data, slide });
}

// The first typed text without its trailing blanks against each accepted text.
bool qxInteractionFillin_CheckAnswer(EventDispatcherObject* self, Atom answer, MethodEnv* env)
{
    std::vector<Atom> equals = statementsOf(env, answer, Type::qdEvalStatementEquals);
    // Without any accepted text nothing can match, not even an empty entry.
    if (equals.empty())
        return false;
    std::vector<Response> responses = responsesOf(env, self);
    // No response counts as an empty entry, so it can still match if one of the accepted texts is
    // empty. Entries after the first are not looked at.
    std::u16string typed = responses.empty() ? u"" : responses[0].choice;
    // Strips only plain spaces and only at the end: "Paris  " becomes "Paris", while a leading
    // space or a trailing tab stays and takes part in the comparison.
    while (!typed.empty() && typed.back() == u' ')
        typed.pop_back();
    for (Atom statement : equals) {
        // The statement's choice id is a reference to the accepted text, so it is resolved before
        // comparing. The typed side is the learner's own text and is used directly.
        std::u16string accepted = lmsText(env, self, memberText(env, statement, "choiceid"));
        // Case handling belongs to each statement, so one question can mix both. With the flag
        // set, "PARIS" matches "Paris"; a statement without it needs the exact text.
        bool same = memberFlag(env, statement, "ignorecase") ? lowered(env, accepted) == lowered(env, typed)
                                                             : accepted == typed;
        if (same)
            return true;
    }
    return false;
}

void qxInteractionFillin_BuildUserResponseString(EventDispatcherObject* self, MethodEnv* env)
{
    setResponseText(env, self, typedTexts(env, self));
}

String* qxInteractionFillin_CorrectResponse_get(EventDispatcherObject* self, MethodEnv* env)
{
    return correctResponse(env, self, [&](Atom answer) {
        // A missing answer gives an empty text without a trace message, unlike the choice
        // question. Several accepted texts all appear, in the order of their statements.
        std::vector<std::u16string> items;
        if (mvmplus::atomIsObject(answer)) {
            for (Atom statement : statementsOf(env, answer, Type::qdEvalStatementEquals))
                items.push_back(lmsText(env, self, memberText(env, statement, "choiceid")));
        }
        return joined(items);
    });
}

String* qxInteractionFillin_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxInteraction_ObjectType_get(self, env)) + u"/fillininteraction");
}

// ---- matching ----

void qxInteractionMatching_classInit(ClassClosure*, MethodEnv*) { }
void qxInteractionMatching_constructor(EventDispatcherObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    constructBase(env, self, { handler, data, slide });
}

bool qxInteractionMatching_CheckAnswer(EventDispatcherObject* self, Atom answer, MethodEnv* env)
{
    // The same count-then-search test as for choices, on pairs. Order does not matter, and an
    // answer with no pairs matches an empty response.
    std::vector<Atom> pairs = statementsOf(env, answer, Type::qdEvalStatementPair);
    std::vector<Response> responses = responsesOf(env, self);
    if (pairs.size() != responses.size())
        return false;
    for (Atom pair : pairs) {
        std::u16string choice = memberText(env, pair, "choiceid");
        std::u16string statement = memberText(env, pair, "statementid");
        bool found = false;
        for (const Response& response : responses)
            found = found || (response.choice == choice && response.statement == statement);
        if (!found)
            return false;
    }
    return true;
}

void qxInteractionMatching_BuildUserResponseString(EventDispatcherObject* self, MethodEnv* env)
{
    std::vector<std::u16string> items;
    for (const Response& response : responsesOf(env, self)) {
        // Each response adds two items to one flat list, the statement before the choice, so two
        // pairs give four items. CorrectResponse uses the same order; change both together or the
        // two texts no longer line up.
        items.push_back(lmsText(env, self, response.statement));
        items.push_back(lmsText(env, self, response.choice));
    }
    setResponseText(env, self, items);
}

String* qxInteractionMatching_CorrectResponse_get(EventDispatcherObject* self, MethodEnv* env)
{
    return correctResponse(env, self, [&](Atom answer) {
        std::vector<std::u16string> items;
        if (mvmplus::atomIsObject(answer)) {
            for (Atom pair : statementsOf(env, answer, Type::qdEvalStatementPair)) {
                items.push_back(lmsText(env, self, memberText(env, pair, "statementid")));
                items.push_back(lmsText(env, self, memberText(env, pair, "choiceid")));
            }
        }
        return joined(items);
    });
}

String* qxInteractionMatching_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxInteraction_ObjectType_get(self, env)) + u"/matchinginteraction");
}

// ---- numeric ----

void qxInteractionNumeric_classInit(ClassClosure*, MethodEnv*) { }
void qxInteractionNumeric_constructor(EventDispatcherObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    constructBase(env, self, { handler, data, slide });
}

bool qxInteractionNumeric_CheckAnswer(EventDispatcherObject* self, Atom answer, MethodEnv* env)
{
    // The typed number is not compared here. Whether it is right depends wholly on the answer's
    // first condition and the slide it is read in.
    return conditionHolds(env, self, answer);
}

void qxInteractionNumeric_BuildUserResponseString(EventDispatcherObject* self, MethodEnv* env)
{
    setResponseText(env, self, typedTexts(env, self));
}

String* qxInteractionNumeric_CorrectResponse_get(EventDispatcherObject* self, MethodEnv* env)
{
    return correctResponse(env, self, [&](Atom answer) {
        // The guard keeps firstCondition from being asked about an answer that is not an object.
        // The correct answer of a numeric question reads as its condition written out, since a
        // condition such as a range has no single value to show.
        Atom condition = mvmplus::atomIsObject(answer) ? firstCondition(env, answer) : undefinedAtom;
        Atom slide = slots<qxInteractionInstanceSlots>(env, self)->m_oSlideOwner;
        // The same two requirements as in conditionHolds: a question that cannot be evaluated for
        // want of a condition or slide also has no text to show. The empty result is tried again
        // on the next read.
        if (!present(condition) || !mvmplus::atomIsObject(slide))
            return std::u16string();
        Atom scope = newScope(env, slide);
        return textOf(env, callStatic(env, Member::qxCondition_static_GetConditionString, condition, scope));
    });
}

String* qxInteractionNumeric_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxInteraction_ObjectType_get(self, env)) + u"/numericinteraction");
}

// ---- custom ----

void qxInteractionCustom_classInit(ClassClosure*, MethodEnv*) { }
void qxInteractionCustom_constructor(EventDispatcherObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    constructBase(env, self, { handler, data, slide });
}

bool qxInteractionCustom_CheckAnswer(EventDispatcherObject* self, Atom answer, MethodEnv* env)
{
    // Judged just like a numeric question, so a custom question without a condition, or without a
    // slide, is never answered correctly.
    return conditionHolds(env, self, answer);
}

String* qxInteractionCustom_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxInteraction_ObjectType_get(self, env)) + u"/custominteraction");
}

} // namespace mvmplus::courseplayer::compiled
