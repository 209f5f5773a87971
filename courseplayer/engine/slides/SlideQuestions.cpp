// qxSlide's questions: made from the slide's data once, by kind; the quizzes that count the
// tracked ones; the trigger actions that evaluate them and add responses; what the slide sums up
// of them, and how long it has been shown.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"

#include <optional>
#include <string_view>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

Atom questionsOf(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_arrInteractions"); }
bool isTrue(MethodEnv* env, Atom object, const char* name) { return atomToBoolean(rt::getProperty(env, object, name)); }

using tapestry::course::EngineRole;

// The question kind of a definition's type; none for a type no kind takes.
std::optional<EngineRole> questionKind(std::u16string_view type)
{
    struct Kind {
        std::u16string_view type;
        EngineRole kind;
    };
    static const Kind kinds[]
        = { { u"hotspot", EngineRole::ChoiceQuestion }, { u"truefalse", EngineRole::ChoiceQuestion },
              { u"multiplechoice", EngineRole::ChoiceQuestion }, { u"multipleresponse", EngineRole::ChoiceQuestion },
              { u"wordbank", EngineRole::ChoiceQuestion }, { u"sequence", EngineRole::MatchingQuestion },
              { u"matching", EngineRole::MatchingQuestion }, { u"likert", EngineRole::MatchingQuestion },
              { u"fillin", EngineRole::FillinQuestion }, { u"essay", EngineRole::FillinQuestion },
              { u"numeric", EngineRole::NumericQuestion }, { u"customcondition", EngineRole::CustomQuestion } };
    for (const Kind& kind : kinds) {
        if (kind.type == type)
            return kind.kind;
    }
    return std::nullopt;
}

// The object a reference names, when it is a question.
Atom questionAt(MethodEnv* env, Atom scope, Atom reference)
{
    if (!present(scope))
        return nullObjectAtom;
    Atom found = rt::callMethod(env, scope, "GetObjectByReference", { reference, trueAtom });
    if (!present(found)
        || !rt::isInstanceOf(env, found, tapestry::course::classFor(tapestry::course::EngineRole::Question)))
        return nullObjectAtom;
    return found;
}

Atom valueText(MethodEnv* env, Atom scope, Atom action, const char* type, const char* value)
{
    Atom read = rt::callMethod(env, scope, "GetValue", { dataField(env, action, type), dataField(env, action, value) });
    return present(read) ? rt::textAtom(env, rt::textOf(env, read)) : nullStringAtom;
}

template <class Each> void eachTracked(MethodEnv* env, Atom questions, Each each)
{
    for (uint32_t i = 0; present(questions) && i < rt::lengthOf(env, questions); ++i) {
        Atom question = rt::itemOf(env, questions, i);
        if (present(question) && isTrue(env, question, "Tracked"))
            each(question);
    }
}

int32_t looseIndexIn(MethodEnv* env, Atom list, Atom item)
{
    for (uint32_t i = 0; present(list) && i < rt::lengthOf(env, list); ++i) {
        if (rt::looseEquals(env, rt::itemOf(env, list, i), item))
            return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace

void qxSlide_CreateInteractions(SpriteObject* self, MethodEnv* env)
{
    Atom definitions = dataField(env, rt::field(env, self, "m_dataSlide"), "interactions");
    if (!present(definitions))
        return;
    Atom questions = rt::newArray(env);
    rt::setField(env, self, "m_arrInteractions", questions);
    Atom handler = rt::field(env, self, "m_oActionHandler");
    for (uint32_t i = 0; i < rt::lengthOf(env, definitions); ++i) {
        Atom definition = rt::itemOf(env, definitions, i);
        Atom type = dataField(env, definition, "type");
        std::optional<EngineRole> kind = questionKind(present(type) ? rt::textOf(env, type) : u"");
        if (!kind)
            continue;
        rt::push(env, questions,
            rt::construct(env, tapestry::course::classFor(*kind),
                { present(handler) ? handler : nullObjectAtom, definition, self->toAtom() }));
    }
}

void qxSlide_AddQuizOwner(SpriteObject* self, Atom quiz, MethodEnv* env)
{
    Atom owners = rt::field(env, self, "m_arrQuizOwners");
    if (!present(owners)) {
        owners = rt::newArray(env);
        rt::setField(env, self, "m_arrQuizOwners", owners);
    }
    if (looseIndexIn(env, owners, quiz) < 0)
        rt::push(env, owners, quiz);
    eachTracked(env, questionsOf(env, self),
        [&](Atom question) { rt::callMethod(env, quiz, "AddQuizInteraction", { question }); });
}

void qxSlide_RemoveQuizOwner(SpriteObject* self, Atom quiz, MethodEnv* env)
{
    Atom owners = rt::field(env, self, "m_arrQuizOwners");
    int32_t at = looseIndexIn(env, owners, quiz);
    if (at < 0)
        return;
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    rt::setField(
        env, self, "m_arrQuizOwners", rt::callMethod(env, utils, "RemoveArrayItem", { owners, rt::Ai(env, at) }));
}

void qxSlide_RemoveAllQuizOwners(SpriteObject* self, MethodEnv* env)
{
    Atom owners = rt::field(env, self, "m_arrQuizOwners");
    Atom questions = questionsOf(env, self);
    if (!present(owners) || !present(questions))
        return;
    for (uint32_t i = 0; i < rt::lengthOf(env, owners); ++i) {
        Atom owner = rt::itemOf(env, owners, i);
        eachTracked(
            env, questions, [&](Atom question) { rt::callMethod(env, owner, "RemoveQuizInteraction", { question }); });
    }
}

void qxSlide_TrackInteraction(SpriteObject* self, Atom question, bool flag, MethodEnv* env)
{
    Atom owners = rt::field(env, self, "m_arrQuizOwners");
    for (uint32_t i = 0; present(owners) && i < rt::lengthOf(env, owners); ++i)
        rt::callMethod(env, rt::itemOf(env, owners, i), "StoreInteractionAttempt", { question, rt::A(flag) });
}

void qxSlide_EvaluateInteraction(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    Atom id = dataField(env, action, "id");
    Atom question = questionAt(env, scope, present(id) ? id : rt::textAtom(env, ""));
    if (present(question)) {
        rt::callMethod(env, question, "Evaluate");
        return;
    }
    rt::trace(env, u"ERROR: The interaction '" + (present(id) ? rt::textOf(env, id) : u"") + u"' does not exist");
}

void qxSlide_StoreInteractionResults(SpriteObject* self, MethodEnv* env)
{
    Atom questions = questionsOf(env, self);
    for (uint32_t i = 0; present(questions) && i < rt::lengthOf(env, questions); ++i) {
        Atom question = rt::itemOf(env, questions, i);
        if (present(question)
            && rt::looseEquals(
                env, rt::getProperty(env, question, "AttemptCount"), rt::getProperty(env, question, "InitAttempCount")))
            rt::callMethod(env, question, "UpdateUserResponse");
    }
}

void qxSlide_AddChoiceResponse(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    if (!present(scope))
        return;
    Atom value = valueText(env, scope, action, "type", "value");
    Atom id = dataField(env, action, "interactionid");
    Atom question = questionAt(env, scope, present(id) ? id : rt::textAtom(env, ""));
    if (present(question))
        rt::callMethod(env, question, "AddChoiceResponse", { value });
}

// The question takes the B value first and the A value second.
void qxSlide_AddPairResponse(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    if (!present(scope))
        return;
    Atom a = valueText(env, scope, action, "typea", "valuea");
    Atom b = valueText(env, scope, action, "typeb", "valueb");
    Atom id = dataField(env, action, "interactionid");
    Atom question = questionAt(env, scope, present(id) ? id : rt::textAtom(env, ""));
    if (present(question))
        rt::callMethod(env, question, "AddPairResponse", { b, a });
}

// Every tracked question answered; untracked ones do not count.
bool qxSlide_SlideAnswered_get(SpriteObject* self, MethodEnv* env)
{
    bool all = true;
    eachTracked(env, questionsOf(env, self), [&](Atom question) { all = all && isTrue(env, question, "Answered"); });
    return all;
}

// Every tracked question attempted at least once.
bool qxSlide_SlideSubmitted_get(SpriteObject* self, MethodEnv* env)
{
    bool all = true;
    eachTracked(env, questionsOf(env, self),
        [&](Atom question) { all = all && rt::toNumber(rt::getProperty(env, question, "AttemptCount")) > 0; });
    return all;
}

bool qxSlide_InteractionSkipEnabled_get(SpriteObject* self, MethodEnv* env)
{
    Atom questions = questionsOf(env, self);
    if (!present(questions))
        return false;
    for (uint32_t i = 0; i < rt::lengthOf(env, questions); ++i) {
        if (!isTrue(env, rt::itemOf(env, questions, i), "SkipEnabled"))
            return false;
    }
    return true;
}

// The completed visits' time, and while the slide shows, the present visit's so far.
uint32_t qxSlide_TotalSlideTime_get(SpriteObject* self, MethodEnv* env)
{
    uint32_t total = atomToUint32(rt::field(env, self, "m_nTotalSlideTime"));
    if (rt::flag(env, self->toAtom(), "m_bSlideIn")) {
        uint32_t now
            = atomToUint32(rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
        total += now - atomToUint32(rt::field(env, self, "m_nSlideStartTime"));
    }
    return total;
}

} // namespace mvmplus::courseplayer::compiled
