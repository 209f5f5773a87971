// libFuzzer target: resume strings of questions and quizzes as the record store hands them back. A
// quiz over one fresh question of each kind (choice, matching, fill-in, numeric, custom), with
// choices, statements and answers, is made once per process. Input layout: three texts (UTF-8)
// separated by NUL bytes: a question string, a response part string and a quiz string. Each
// question is made fresh, given the question string and then a response part of the second text;
// its string is written again, its response and correct-response texts built, its answer searched,
// the quiz given its string and asked for its score and online results. Every input must end with
// no crash, no hang and no script error; a question string the reader refuses must leave the
// question fresh ("000000"), and one it takes must read back to the same state.
#include "courseplayer/quiz/QuestionResume.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "generated/courseplayer/model/Ids/qdInteraction.h"
#include "generated/courseplayer/model/Ids/qdQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionChoice.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionCustom.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionFillin.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionMatching.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionNumeric.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxResponseData.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;
using tapestry::fuzz::text;
namespace N = courseplayer::ClassNumber;

const char* const kDefinition = "<interaction id='q' type='%' maxpoints='10' istracked='true'><choices>"
                                "<choice id='c1' lmstext='One'/><choice id='c2' lmstext='Two &amp; more'/></choices>"
                                "<statements><statement id='s1' lmstext='First'/></statements><answers>"
                                "<answer id='a' points='10' status='correct'><evaluate><equals choiceid='choices.c1'/>"
                                "<pair choiceid='choices.c1' statementid='statements.s1'/></evaluate></answer>"
                                "<answer id='n' points='-3' status='incorrect'><evaluate><condition><compare "
                                "valuea='1' typea='number' valueb='2' typeb='number' operator='lt'/></condition>"
                                "</evaluate></answer><answer id='o' status='neutral'><evaluate><other/></evaluate>"
                                "</answer></answers></interaction>";

struct Objects {
    Atom handler = nullObjectAtom;
    Atom quiz = nullObjectAtom;
    Atom questions[5] = {};
};

struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/main.mov")
    {
    }
    Objects objects;
    std::unique_ptr<tbgc::GCRoot> objectsRoot;
};

Started* started = nullptr;

Atom make(uint32_t number, std::vector<Atom> arguments) { return started->construct(number, std::move(arguments)); }
Atom xmlOf(const std::string& source)
{
    ClassClosure* cls = started->toplevel->builtinClass(kClassXML);
    Atom argv[2] = { cls->toAtom(), text(started->core.get(), source) };
    return cls->construct(1, argv);
}
std::string textOf(Atom value)
{
    String* s = atomToString(started->core.get(), value);
    return s ? utf8Text(s) : std::string();
}
void setField(Atom object, const char* name, Atom value) { started->toplevel->setPublicProperty(object, name, value); }

tapestry::quiz::QuestionLists lists() { return { { u"c1", u"c2" }, { u"s1" }, { u"a", u"n", u"o" } }; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    Objects& objects = started->objects;
    started->objectsRoot = std::make_unique<tbgc::GCRoot>(started->gc, &objects, sizeof(objects));
    tapestry::fuzz::expectNoScriptError(started->core.get(), [&] {
        objects.handler = make(N::qxActionHandler, {});
        objects.quiz = make(N::qxQuiz,
            { objects.handler, objects.handler, make(N::qdQuiz, { xmlOf("<quiz id='qz' passpercent='50'/>") }) });
        const std::pair<uint32_t, const char*> kinds[] = { { N::qxInteractionChoice, "multipleresponse" },
            { N::qxInteractionMatching, "matching" }, { N::qxInteractionFillin, "fillin" },
            { N::qxInteractionNumeric, "numeric" }, { N::qxInteractionCustom, "customcondition" } };
        for (size_t i = 0; i < 5; ++i) {
            std::string source = kDefinition;
            source.replace(source.find('%'), 1, kinds[i].second);
            Atom definition = make(N::qdInteraction, { xmlOf(source) });
            objects.questions[i] = make(kinds[i].first, { objects.handler, definition, nullObjectAtom });
            call(started->toplevel, objects.quiz, "AddQuizInteraction", { objects.questions[i] });
        }
        // The questions are also held by the course controller's object table: the quiz lets them
        // go when it is reset.
        ClassClosure* arrayClass = started->toplevel->builtinClass(kClassArray);
        Atom arrayArgv[1] = { arrayClass->toAtom() };
        Atom held = arrayClass->construct(0, arrayArgv);
        for (Atom question : objects.questions)
            call(started->toplevel, held, "push", { question });
        setField(started->toplevel->getPublicProperty(objects.handler, "m_listChildren"), "fuzzQuestions", held);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    std::vector<std::string> parts(3);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part < 2)
            ++part;
        else
            parts[part] += static_cast<char>(data[i]);
    }
    Objects& objects = started->objects;
    tapestry::fuzz::expectNoScriptError(core, [&] {
        for (Atom question : objects.questions) {
            call(toplevel, question, "Reset");
            call(toplevel, question, "ResetSlide");
            setField(question, "m_nUserAnswerIndex", intAtom(core, -1));
            setField(question, "m_strCorrectResponse", text(core, ""));
            Atom fresh = call(toplevel, question, "GetResponseData");
            setField(fresh, "length", intAtom(core, 0));
            if (textOf(call(toplevel, question, "GetResumeData")) != "000000")
                __builtin_trap();

            Atom given = text(core, parts[0]);
            call(toplevel, question, "SetResumeData", { given });
            std::string written = textOf(call(toplevel, question, "GetResumeData"));
            std::u16string units = tapestry::triggers::units(atomToString(core, given));
            bool taken = !units.empty() && tapestry::quiz::readQuestion(units, lists()).has_value();
            if (!taken && written != "000000")
                __builtin_trap(); // a refused string changed the question
            if (taken) {
                // What was taken writes a string that reads back to itself.
                Atom again = text(core, written);
                call(toplevel, question, "SetResumeData", { again });
                if (textOf(call(toplevel, question, "GetResumeData")) != written)
                    __builtin_trap();
            }

            Atom response = make(N::qxResponseData, { falseAtom, text(core, ""), text(core, "") });
            Atom definition = toplevel->getPublicProperty(question, "m_dataInteraction");
            call(toplevel, response, "SetResumeData",
                { text(core, parts[1]), toplevel->getPublicProperty(definition, "choices"),
                    toplevel->getPublicProperty(definition, "statements") });
            call(toplevel, question, "AddUserResponse", { response });
            call(toplevel, response, "GetResumeData",
                { toplevel->getPublicProperty(definition, "choices"),
                    toplevel->getPublicProperty(definition, "statements") });
            call(toplevel, question, "BuildUserResponseString");
            call(toplevel, question, "FindUserAnswer");
            toplevel->getPublicProperty(question, "CorrectResponse");
            call(toplevel, question, "GetResumeData");
        }
        call(toplevel, objects.quiz, "SetResumeData", { text(core, parts[2]) });
        call(toplevel, objects.quiz, "GetResumeData");
        call(toplevel, objects.quiz, "UpdateOnResume");
        call(toplevel, call(toplevel, objects.quiz, "GetZQXML"), "toXMLString");
        for (const char* name : { "PercentScore", "PassScore", "Passed", "QuizComplete" })
            toplevel->getPublicProperty(objects.quiz, name);
        call(toplevel, objects.quiz, "Reset", { trueAtom });
    });
    return 0;
}
