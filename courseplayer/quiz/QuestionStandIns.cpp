// Stand-ins of the course's questions: made from their definition (its id becomes the question's,
// so the slide finds it by reference), holding the summed-up state in plain fields, and writing
// every call a slide makes to `Calls` ("AddPairResponse:b,a" with its arguments after the colon).

#include "courseplayer/library/LibraryScripts.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteraction.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionChoice.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionCustom.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionFillin.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionMatching.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionNumeric.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxQuiz.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxInteraction.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxInteractionChoice.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxInteractionCustom.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxInteractionFillin.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxInteractionMatching.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxInteractionNumeric.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxQuiz.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::library;

namespace {

// Appends one text to the object's Calls array. An object whose Calls is not set yet drops the
// note quietly, so the constructors must create the array before any call that should be recorded.
void note(MethodEnv* env, BaseObject* self, std::u16string call)
{
    Atom calls = field(env, self, "Calls");
    if (!isNothing(calls))
        push(env, calls, textAtom(env, call));
}

// A null string is noted as the word null, so it reads the same in Calls as an argument with that
// very text.
std::u16string argument(String* text) { return text ? units(text) : u"null"; }

// The Id is read as an ordinary property, so this works for any object that has one. A missing
// question is noted as null rather than failing.
std::u16string idOf(MethodEnv* env, Atom question)
{
    return isNothing(question) ? u"null" : textOf(env, getProperty(env, question, "Id"));
}

} // namespace

// qxInteraction stands before the five kinds because their constructors hand their arguments to it
// as the base, and a base class has to exist before a class that extends it.
void script_qxQuestionStandIns_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxInteraction, ClassNumber::qxInteractionChoice, ClassNumber::qxInteractionMatching,
            ClassNumber::qxInteractionFillin, ClassNumber::qxInteractionNumeric, ClassNumber::qxInteractionCustom,
            ClassNumber::qxQuiz });
}

void qxInteraction_classInit(ClassClosure* self, MethodEnv* env)
{
    // Each pair is the constant's name on the class and the text it holds.
    const char* kinds[][2] = { { "INTERACTION_HOTSPOT", "hotspot" }, { "INTERACTION_TRUEFALSE", "truefalse" },
        { "INTERACTION_MULTIPLECHOICE", "multiplechoice" }, { "INTERACTION_MULTIPLERESPONSE", "multipleresponse" },
        { "INTERACTION_WORDBANK", "wordbank" }, { "INTERACTION_SEQUENCE", "sequence" },
        { "INTERACTION_MATCHING", "matching" }, { "INTERACTION_LIKERT", "likert" }, { "INTERACTION_FILLIN", "fillin" },
        { "INTERACTION_ESSAY", "essay" }, { "INTERACTION_NUMERIC", "numeric" } };
    for (auto& kind : kinds)
        tapestry::triggers::initConstant(env, self, kind[0], textAtom(env, kind[1]));
}

void qxInteraction_constructor(
    tapestry::EventDispatcherObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    constructBase(env, self, {});
    // A missing handler, data or slide is stored as null, so later readers of these fields find
    // null and not undefined.
    setField(env, self, "ActionHandler", isNothing(handler) ? nullObjectAtom : handler);
    setField(env, self, "Data", isNothing(data) ? nullObjectAtom : data);
    setField(env, self, "Slide", isNothing(slide) ? nullObjectAtom : slide);
    Atom id = isNothing(data) ? nullObjectAtom : getProperty(env, data, "id");
    // The Id is always stored as text: an id of 7 becomes "7", and a definition that is missing or
    // has no id gives the empty text.
    setField(env, self, "Id", textAtom(env, isNothing(id) ? u"" : textOf(env, id)));
    setField(env, self, "ObjectReady", trueAtom);
    for (const char* name : { "Tracked", "Answered", "SkipEnabled" })
        setField(env, self, name, falseAtom);
    // InitAttempCount is spelled the same way in qxInteraction_UpdateInitAttemptCount, which
    // writes to it; the two places must agree, or the count would land in another field.
    for (const char* name : { "MaxScore", "Score", "AttemptCount", "InitAttempCount" })
        setField(env, self, name, num(env, 0));
    setField(env, self, "Status", textAtom(env, ""));
    setField(env, self, "ResumeData", textAtom(env, ""));
    // Each question gets an array of its own, so the calls of different questions do not mix.
    setField(env, self, "Calls", newArray(env));
    // This comes last, so the slide receives a question whose fields are all set, and calls it
    // makes back during AddChildObject are already recorded. A slide without that method is
    // accepted and simply not told.
    if (!isNothing(slide) && hasPublicMember(env, slide, newText(env, "AddChildObject")))
        callMethod(env, slide, "AddChildObject", { self->toAtom() });
}

// A question is the end of a reference: only the empty rest names it.
Atom qxInteraction_GetObjectByReference(tapestry::EventDispatcherObject* self, String* reference, bool, MethodEnv*)
{
    // A null reference counts as empty and gives the question itself. With any text left over, the
    // answer is null.
    return reference && reference->length() > 0 ? nullObjectAtom : self->toAtom();
}

// Defines the constructor and the empty class initializer of one question kind. The constructor
// only passes its three arguments on, so the Id, the state fields, Calls and the registration with
// the slide all come from qxInteraction_constructor.
#define TAPESTRY_QUESTION_KIND(kind)                                                                                   \
    void kind##_constructor(                                                                                           \
        tapestry::EventDispatcherObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)                    \
    {                                                                                                                  \
        constructBase(env, self, { handler, data, slide });                                                            \
    }                                                                                                                  \
    void kind##_classInit(ClassClosure*, MethodEnv*) { }
// A kind added here also has to be listed in script_qxQuestionStandIns_init, or its class would
// not be defined by that script.
TAPESTRY_QUESTION_KIND(qxInteractionChoice)
TAPESTRY_QUESTION_KIND(qxInteractionMatching)
TAPESTRY_QUESTION_KIND(qxInteractionFillin)
TAPESTRY_QUESTION_KIND(qxInteractionNumeric)
TAPESTRY_QUESTION_KIND(qxInteractionCustom)
#undef TAPESTRY_QUESTION_KIND

void qxInteraction_Evaluate(tapestry::EventDispatcherObject* self, MethodEnv* env) { note(env, self, u"Evaluate"); }
// Nothing but the note happens here: no score, status or answered flag changes, so such state has
// to be set on the fields from outside.
void qxInteraction_UpdateUserResponse(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    note(env, self, u"UpdateUserResponse");
}
void qxInteraction_AddChoiceResponse(tapestry::EventDispatcherObject* self, String* value, MethodEnv* env)
{
    note(env, self, u"AddChoiceResponse:" + argument(value));
}
// The two arguments are joined by a bare comma without escaping. For b and null the entry is
// "AddPairResponse:b,null".
void qxInteraction_AddPairResponse(tapestry::EventDispatcherObject* self, String* first, String* second, MethodEnv* env)
{
    note(env, self, u"AddPairResponse:" + argument(first) + u"," + argument(second));
}
// The attempt count noted as the one the slide compares with.
void qxInteraction_UpdateInitAttemptCount(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    // Copies the current value, so a later change of AttemptCount leaves the noted count behind
    // until this is called again. With AttemptCount at 2, InitAttempCount becomes 2.
    setField(env, self, "InitAttempCount", field(env, self, "AttemptCount"));
    note(env, self, u"UpdateInitAttemptCount");
}
void qxInteraction_ResetSlide(tapestry::EventDispatcherObject* self, MethodEnv* env) { note(env, self, u"ResetSlide"); }
// Returns the text last put into the field, empty after construction. Unlike the setter, this read
// leaves no entry in Calls.
String* qxInteraction_GetResumeData(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, textOf(env, field(env, self, "ResumeData")));
}
// A null text is stored as the empty text but noted as null, so Calls still shows which of the two
// was passed. The text is kept as it is and not parsed, so AttemptCount, Status and the other
// fields stay unchanged.
void qxInteraction_SetResumeData(tapestry::EventDispatcherObject* self, String* text, MethodEnv* env)
{
    setField(env, self, "ResumeData", textAtom(env, text ? units(text) : u""));
    note(env, self, u"SetResumeData:" + argument(text));
}
// Only the note is made. The fields and Calls stay readable afterwards, so the entry can still be
// looked up.
void qxInteraction_Destroy(tapestry::EventDispatcherObject* self, MethodEnv* env) { note(env, self, u"Destroy"); }

void qxQuiz_classInit(ClassClosure*, MethodEnv*) { }

// A quiz holds nothing but its own Calls. It starts with an empty array, separate from those of
// the questions.
void qxQuiz_constructor(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "Calls", newArray(env));
}
// The question is not kept, only its Id goes into the note. Adding the same question twice gives
// two entries, and removing one that was never added is noted just the same.
void qxQuiz_AddQuizInteraction(tapestry::EventDispatcherObject* self, Atom question, MethodEnv* env)
{
    note(env, self, u"AddQuizInteraction:" + idOf(env, question));
}
void qxQuiz_RemoveQuizInteraction(tapestry::EventDispatcherObject* self, Atom question, MethodEnv* env)
{
    note(env, self, u"RemoveQuizInteraction:" + idOf(env, question));
}
// The flag follows the Id after a comma, so a question with the Id q1 and a true flag gives
// "StoreInteractionAttempt:q1,true". The question's own fields are not touched.
void qxQuiz_StoreInteractionAttempt(tapestry::EventDispatcherObject* self, Atom question, bool flag, MethodEnv* env)
{
    note(env, self, u"StoreInteractionAttempt:" + idOf(env, question) + (flag ? u",true" : u",false"));
}

} // namespace mvmplus::courseplayer::compiled
