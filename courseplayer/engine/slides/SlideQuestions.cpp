// qxSlide's questions: made from the slide's data once, by kind; the quizzes that count the
// tracked ones; the trigger actions that evaluate them and add responses; what the slide sums up
// of them, and how long it has been shown.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/courseplayer/engine/Ids/qxIInteraction.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdActAddPairResponse.h"
#include "generated/courseplayer/model/Ids/qdActAddResponse.h"
#include "generated/courseplayer/model/Ids/qdActEvalInteraction.h"
#include "generated/courseplayer/model/Ids/qdInteraction.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Slots/qdActAddPairResponse.h"
#include "generated/courseplayer/model/Slots/qdActAddResponse.h"
#include "generated/courseplayer/model/Slots/qdActEvalInteraction.h"
#include "generated/courseplayer/model/Slots/qdInteraction.h"
#include "generated/courseplayer/model/Slots/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"

#include <optional>
#include <string_view>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

// Makes the slide's question objects from its data and connects them with quizzes, trigger actions
// and the slide's summary properties. CreateInteractions fills the question list, so it has to run
// before a quiz is added or the slide is asked for its state. The quizzes are kept in a second
// list, made when the first one arrives. Trigger actions do not use the question list: they look a
// question up by reference in the scope they are given. Whether a question is tracked is asked of
// the question at each walk, so a change shows at the next call.
Atom questionsOf(MethodEnv* env, BaseObject* self) { return kit::A(slideFields(env, self)->m_arrInteractions); }

using tapestry::course::EngineRole;

// The question kind of a definition's type; none for a type no kind takes.
std::optional<EngineRole> questionKind(std::u16string_view type)
{
    struct Kind {
        std::u16string_view type;
        EngineRole kind;
    };
    // Types are compared exactly, letter case included, so "Essay" finds nothing. Several types
    // share a kind: "sequence", "matching" and "likert" all become a matching question.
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
    // A missing scope, an unknown name and an object of another kind all give null, so callers
    // need a single check.
    if (!present(scope))
        return nullObjectAtom;
    Atom found = kit::call(env, Member::qxIObject_GetObjectByReference, scope, reference, trueAtom);
    if (!present(found)
        || !kit::isInstanceOf(env, found, tapestry::course::classFor(tapestry::course::EngineRole::Question)))
        return nullObjectAtom;
    return found;
}

// The text of the value the action's type and value name in the scope (null for none).
template <class Type, class Value>
Atom valueText(
    MethodEnv* env, Atom scope, Atom action, Type type, const char* typeName, Value value, const char* valueName)
{
    // The scope must be present, which the callers check first. A number 5 read from the scope
    // goes on as the text "5", and no value gives a null string, which stays distinct from empty
    // text.
    Atom read = kit::call(env, Member::qxIObject_GetValue, scope, kit::fieldIfAny(env, action, type, typeName),
        kit::fieldIfAny(env, action, value, valueName));
    return present(read) ? kit::textAtom(env, kit::textOf(env, read)) : nullStringAtom;
}

// The length is read again at each step, so a callback that shortens the list cannot lead the
// index past its end. An absent list and empty entries cause no calls.
template <class Each> void eachTracked(MethodEnv* env, Atom questions, Each each)
{
    for (uint32_t i = 0; present(questions) && i < kit::lengthOf(env, questions); ++i) {
        Atom question = kit::itemOf(env, questions, i);
        if (present(question) && atomToBoolean(kit::getAbove(env, question, "Tracked")))
            each(question);
    }
}

// Gives the first match under the script's loose equality. An absent list answers -1, the same as
// an item that is not found.
int32_t looseIndexIn(MethodEnv* env, Atom list, Atom item)
{
    for (uint32_t i = 0; present(list) && i < kit::lengthOf(env, list); ++i) {
        if (kit::looseEquals(env, kit::itemOf(env, list, i), item))
            return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace

void qxSlide_CreateInteractions(SpriteObject* self, MethodEnv* env)
{
    Atom definitions
        = kit::fieldIfAny(env, slideFields(env, self)->m_dataSlide, TAPESTRY_SLOT(qdSlideInstanceSlots, interactions));
    // Without definitions the question list is left as it is, so it can be absent; the other
    // methods here allow for that.
    if (!present(definitions))
        return;
    Atom questions = kit::newArray(env);
    // The new list replaces any earlier one and is stored before it is filled, so a question's
    // constructor, which is given the slide, can already reach it there.
    kit::store(self, &slideFields(env, self)->m_arrInteractions, questions);
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    for (uint32_t i = 0; i < kit::lengthOf(env, definitions); ++i) {
        Atom definition = kit::itemOf(env, definitions, i);
        Atom type = kit::fieldIfAny(env, definition, TAPESTRY_SLOT(qdInteractionInstanceSlots, type));
        std::optional<EngineRole> kind = questionKind(present(type) ? kit::textOf(env, type) : u"");
        // A definition without a known type leaves no gap: from "essay", "other", "numeric" come
        // two questions, the numeric one at index 1. Positions in the list can therefore differ
        // from those in the data.
        if (!kind)
            continue;
        // Each question is given the handler, or null when the slide has none, then its definition
        // and the slide it belongs to.
        kit::push(env, questions,
            kit::construct(env, tapestry::course::classFor(*kind),
                { present(handler) ? handler : nullObjectAtom, definition, self->toAtom() }));
    }
}

// A quiz is listed once however often it is added, but the tracked questions are handed to it at
// each call. Questions created after the call are not passed on by it.
void qxSlide_AddQuizOwner(SpriteObject* self, Atom quiz, MethodEnv* env)
{
    Atom owners = kit::A(slideFields(env, self)->m_arrQuizOwners);
    if (!present(owners)) {
        owners = kit::newArray(env);
        kit::store(self, &slideFields(env, self)->m_arrQuizOwners, owners);
    }
    if (looseIndexIn(env, owners, quiz) < 0)
        kit::push(env, owners, quiz);
    eachTracked(env, questionsOf(env, self),
        [&](Atom question) { kit::callAbove(env, quiz, "AddQuizInteraction", { question }); });
}

// This takes the quiz off the slide's list and nothing more. The questions it was given are not
// withdrawn here; RemoveAllQuizOwners does that.
void qxSlide_RemoveQuizOwner(SpriteObject* self, Atom quiz, MethodEnv* env)
{
    Atom owners = kit::A(slideFields(env, self)->m_arrQuizOwners);
    int32_t at = looseIndexIn(env, owners, quiz);
    if (at < 0)
        return;
    // The list the helper answers becomes the slide's list, so nothing depends on whether the old
    // one is changed in place.
    kit::store(self, &slideFields(env, self)->m_arrQuizOwners,
        kit::callStatic(env, Member::qxUtils_static_RemoveArrayItem, owners, kit::Ai(env, at)));
}

void qxSlide_RemoveAllQuizOwners(SpriteObject* self, MethodEnv* env)
{
    // Withdraws the tracked questions from each quiz: two quizzes and three tracked questions make
    // six calls. The owner list keeps its entries. A question that is no longer tracked at this
    // time is passed over.
    Atom owners = kit::A(slideFields(env, self)->m_arrQuizOwners);
    Atom questions = questionsOf(env, self);
    if (!present(owners) || !present(questions))
        return;
    for (uint32_t i = 0; i < kit::lengthOf(env, owners); ++i) {
        Atom owner = kit::itemOf(env, owners, i);
        eachTracked(
            env, questions, [&](Atom question) { kit::callAbove(env, owner, "RemoveQuizInteraction", { question }); });
    }
}

// Passes an attempt on to all the quizzes listed. Tracked is not checked here, so the caller
// decides which attempts count.
void qxSlide_TrackInteraction(SpriteObject* self, Atom question, bool flag, MethodEnv* env)
{
    Atom owners = kit::A(slideFields(env, self)->m_arrQuizOwners);
    for (uint32_t i = 0; present(owners) && i < kit::lengthOf(env, owners); ++i)
        kit::callAbove(env, kit::itemOf(env, owners, i), "StoreInteractionAttempt", { question, kit::A(flag) });
}

void qxSlide_EvaluateInteraction(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    // The slide itself is not used: the question is whatever the id names in the scope, which need
    // not be one from this slide's list.
    Atom id = kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActEvalInteractionInstanceSlots, id));
    Atom question = questionAt(env, scope, present(id) ? id : kit::textAtom(env, ""));
    if (present(question)) {
        kit::call(env, Member::qxIInteraction_Evaluate, question);
        return;
    }
    // Reached for a missing scope, an unknown name and an object that is not a question, with the
    // same message for all three.
    triggers::trace(
        env, u"ERROR: The interaction '" + (present(id) ? kit::textOf(env, id) : u"") + u"' does not exist");
}

void qxSlide_StoreInteractionResults(SpriteObject* self, MethodEnv* env)
{
    Atom questions = questionsOf(env, self);
    for (uint32_t i = 0; present(questions) && i < kit::lengthOf(env, questions); ++i) {
        Atom question = kit::itemOf(env, questions, i);
        // Only a question whose attempt count still equals its initial count is updated: with an
        // initial count of 2, a count of 2 qualifies and 3 does not. Untracked questions are
        // included.
        if (present(question)
            && kit::looseEquals(
                env, kit::getAbove(env, question, "AttemptCount"), kit::getAbove(env, question, "InitAttempCount")))
            kit::callAbove(env, question, "UpdateUserResponse");
    }
}

void qxSlide_AddChoiceResponse(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    if (!present(scope))
        return;
    // The value goes on even when it is a null string. If no question is found the response is
    // dropped without a message, unlike in EvaluateInteraction.
    Atom value = valueText(env, scope, action, TAPESTRY_SLOT(qdActAddResponseInstanceSlots, type),
        TAPESTRY_SLOT(qdActAddResponseInstanceSlots, value));
    Atom id = kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActAddResponseInstanceSlots, interactionid));
    Atom question = questionAt(env, scope, present(id) ? id : kit::textAtom(env, ""));
    if (present(question))
        kit::call(env, Member::qxIInteraction_AddChoiceResponse, question, value);
}

// The question takes the B value first and the A value second.
void qxSlide_AddPairResponse(SpriteObject*, Atom action, Atom scope, MethodEnv* env)
{
    if (!present(scope))
        return;
    // Each half is read on its own and may be a null string; the pair is still passed on then.
    Atom a = valueText(env, scope, action, TAPESTRY_SLOT(qdActAddPairResponseInstanceSlots, typea),
        TAPESTRY_SLOT(qdActAddPairResponseInstanceSlots, valuea));
    Atom b = valueText(env, scope, action, TAPESTRY_SLOT(qdActAddPairResponseInstanceSlots, typeb),
        TAPESTRY_SLOT(qdActAddPairResponseInstanceSlots, valueb));
    Atom id = kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActAddPairResponseInstanceSlots, interactionid));
    Atom question = questionAt(env, scope, present(id) ? id : kit::textAtom(env, ""));
    if (present(question))
        kit::call(env, Member::qxIInteraction_AddPairResponse, question, b, a);
}

// Every tracked question answered; untracked ones do not count.
bool qxSlide_SlideAnswered_get(SpriteObject* self, MethodEnv* env)
{
    // Starting from true means that a slide without tracked questions counts as answered. Once one
    // question is unanswered, the walk goes on but Answered is no longer read.
    bool all = true;
    eachTracked(env, questionsOf(env, self),
        [&](Atom question) { all = all && atomToBoolean(kit::getAbove(env, question, "Answered")); });
    return all;
}

// Every tracked question attempted at least once.
bool qxSlide_SlideSubmitted_get(SpriteObject* self, MethodEnv* env)
{
    // As with the answered state, no tracked questions gives true. An attempt count that is not a
    // number fails the comparison and counts as no attempt.
    bool all = true;
    eachTracked(env, questionsOf(env, self),
        [&](Atom question) { all = all && kit::toNumber(kit::getAbove(env, question, "AttemptCount")) > 0; });
    return all;
}

bool qxSlide_InteractionSkipEnabled_get(SpriteObject* self, MethodEnv* env)
{
    // Untracked questions count here, and one that does not allow skipping is enough for false. A
    // slide without a question list answers false, while an empty list, left when no definition
    // had a known type, answers true.
    Atom questions = questionsOf(env, self);
    if (!present(questions))
        return false;
    for (uint32_t i = 0; i < kit::lengthOf(env, questions); ++i) {
        if (!atomToBoolean(kit::getAbove(env, kit::itemOf(env, questions, i), "SkipEnabled")))
            return false;
    }
    return true;
}

// The completed visits' time, and while the slide shows, the present visit's so far.
uint32_t qxSlide_TotalSlideTime_get(SpriteObject* self, MethodEnv* env)
{
    uint32_t total = atomToUint32(mvmplus::uintAtom(env->core(), slideFields(env, self)->m_nTotalSlideTime));
    // With a stored total of 4000, a start at 10000 and a clock of 12500, the answer is 6500. The
    // sum is not stored, so asking again does not count the present visit twice.
    if (kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn) {
        uint32_t now = atomToUint32(kit::callStatic(env, Member::qxUtils_static_GetTime));
        // The subtraction is unsigned, so it survives one wrap of the clock: a start of 4294967290
        // and a clock of 5 give 11.
        total += now - atomToUint32(mvmplus::uintAtom(env->core(), slideFields(env, self)->m_nSlideStartTime));
    }
    return total;
}

} // namespace mvmplus::courseplayer::compiled
