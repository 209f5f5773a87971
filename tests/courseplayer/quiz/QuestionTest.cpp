// A question's answer search and its kinds: which answer a response matches, the texts it reports,
// the attempts it stores and what it tells its slide.

#include "tests/courseplayer/quiz/QuizTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;

// The arguments go into the XML as they are, without escaping. The extra text is a run of
// attributes with single-quoted values, and evaluate may be empty, which still leaves an evaluate
// element.
std::string answer(const std::string& id, const std::string& evaluate, const std::string& extra = "")
{
    return "<answer id='" + id + "' " + extra + "><evaluate>" + evaluate + "</evaluate></answer>";
}
std::string equals(const std::string& choice, const std::string& extra = "")
{
    return "<equals choiceid='" + choice + "' " + extra + "/>";
}
// Takes the choice first, whereas the responses in the table of cases below are spelled with the
// statement first.
std::string pair(const std::string& choice, const std::string& statement)
{
    return "<pair choiceid='" + choice + "' statementid='" + statement + "'/>";
}
// Choices t and e serve the typed kinds: an Equals naming them accepts their text, "abc" and the
// empty string, not their id.
const char* const kChoices = "<choices><choice id='c1' lmstext='One'/><choice id='c2' lmstext='Two'/>"
                             "<choice id='t' lmstext='abc'/><choice id='e' lmstext=''/></choices>"
                             "<statements><statement id='s1' lmstext='First'/><statement id='s2' "
                             "lmstext='Second'/></statements>";

class Question : public QuizTest {
protected:
    // The choices and statements are the same for each question made here, so a test varies the
    // type, the answers and the attributes. Answers are found by their position in the given text,
    // counted from 0.
    Atom make(const std::string& type, const std::string& answers, const std::string& attributes = "")
    {
        return question("<interaction id='q' type='" + type + "' " + attributes + ">" + kChoices + "<answers>" + answers
            + "</answers></interaction>");
    }
    // Gives the index of the matching answer in the order of the XML, or -1 when none matches and
    // there is no catch-all.
    int32_t found(Atom q) { return mvmplus::atomToInt32(call(q, "FindUserAnswer")); }
    // Adds to the responses already there, in the given order; it does not start a new list.
    void choose(Atom q, const Strings& choices)
    {
        for (const std::string& choice : choices)
            call(q, "AddChoiceResponse", { stringAtom(choice.c_str()) });
    }
};

TEST_F(Question, ResponsesMatchAnswersByKind)
{
    struct Case {
        const char* what;
        const char* type;
        std::string evaluate;
        Strings responses; // pairs as "statement=choice"
        bool matches;
    };
    // Each statement looks for a response that meets it, not the other way round. With c1 stated
    // twice and the responses c1 and c2, both statements are met by c1 and the unused c2 does no
    // harm; with c1 given twice, the statement for c2 finds nothing. For the typed kinds the first
    // response is compared with the text of the named choice, and ignorecase has an effect there
    // but not on choice ids.
    const Case cases[] = {
        { "choices in another order", "multiplechoice", equals("choices.c2") + equals("choices.c1"),
            { "choices.c1", "choices.c2" }, true },
        { "one choice twice does not cover two", "multipleresponse", equals("choices.c1") + equals("choices.c2"),
            { "choices.c1", "choices.c1" }, false },
        { "a statement repeated is met by one response", "multipleresponse",
            equals("choices.c1") + equals("choices.c1"), { "choices.c1", "choices.c2" }, true },
        { "fewer responses than statements", "multiplechoice", equals("choices.c1") + equals("choices.c2"),
            { "choices.c1" }, false },
        { "choice case counts", "multiplechoice", equals("choices.c1", "ignorecase='true'"), { "choices.C1" }, false },
        { "no Equals matches no response", "truefalse", "", {}, true },
        { "trailing blanks are dropped", "fillin", equals("choices.t"), { "abc  " }, true },
        { "a leading blank stays", "fillin", equals("choices.t"), { " abc" }, false },
        { "other case with ignorecase", "fillin", equals("choices.t", "ignorecase='true'"), { "ABC" }, true },
        { "other case without", "fillin", equals("choices.t"), { "ABC" }, false },
        { "only the first typed text counts", "essay", equals("choices.t"), { "abc", "zzz" }, true },
        { "nothing typed matches an empty accepted text", "fillin", equals("choices.e"), {}, true },
        { "a fill-in answer without Equals never matches", "fillin", "", {}, false },
        { "pairs in any order", "matching", pair("choices.c1", "statements.s1") + pair("choices.c2", "statements.s2"),
            { "statements.s2=choices.c2", "statements.s1=choices.c1" }, true },
        { "one swapped pair", "sequence", pair("choices.c1", "statements.s1") + pair("choices.c2", "statements.s2"),
            { "statements.s1=choices.c2", "statements.s2=choices.c1" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A single answer without a catch-all leaves two possible results: 0 for a match and -1
        // for none.
        Atom q = make(c.type, answer("a", c.evaluate));
        for (const std::string& response : c.responses) {
            size_t at = response.find('=');
            // The ids contain no '=', so its presence alone tells a pair from a single choice. The
            // part before it is the statement and goes to the call as the second argument.
            if (at == std::string::npos)
                call(q, "AddChoiceResponse", { stringAtom(response.c_str()) });
            else
                call(q, "AddPairResponse",
                    { stringAtom(response.substr(at + 1).c_str()), stringAtom(response.substr(0, at).c_str()) });
        }
        EXPECT_EQ(found(q), c.matches ? 0 : -1);
    }
}

TEST_F(Question, TheLastCatchAllIsTheFallbackAndAnOrdinaryAnswerAfterItStillWins)
{
    // The indexes are other1 0, right 1, other2 2, bare 3 and two 4. The search must go on past
    // both catch-alls to reach 4, so a catch-all can be noted as a fallback but cannot end the
    // search.
    Atom q = make("multiplechoice",
        answer("other1", "<other/>") + answer("right", equals("choices.c1")) + answer("other2", "<other/>")
            + "<answer id='bare'/>" + answer("two", equals("choices.c2")));
    choose(q, { "choices.c2" });
    EXPECT_EQ(found(q), 4) << "an ordinary answer listed after the catch-alls";
    Atom other = make("multiplechoice",
        answer("other1", "<other/>") + answer("right", equals("choices.c1")) + answer("other2", "<other/>"));
    choose(other, { "choices.c2" });
    EXPECT_EQ(found(other), 2) << "the later catch-all";
    // No response is added here. The answer without evaluate comes first, so treating it as an
    // empty list of statements would give 0.
    Atom none = make("multiplechoice", "<answer id='bare'/>" + answer("right", equals("choices.c1")));
    EXPECT_EQ(found(none), -1) << "an answer without an evaluate element matches nothing, not even an empty response";
}

TEST_F(Question, ResponseTextsAreJoinedAndAMissingCorrectChoiceIsTracedOnEveryRequest)
{
    // The one answer has the status incorrect, so the question has no correct answer to report.
    Atom choice = make("multipleresponse", answer("a", equals("choices.c1"), "status='incorrect'"));
    choose(choice, { "choices.c2", "choices.c1", "choices.zz" });
    traces();
    call(choice, "BuildUserResponseString");
    // The id without a text still takes its place as an empty part, which is why the result ends
    // in a separator.
    EXPECT_EQ(text(get(choice, "UserResponse")), "Two|#|One|#|");
    EXPECT_EQ(traces(), Strings { "Cannot find LMS Text for id: choices.zz" });
    // Read twice on purpose: an empty result is not kept, so the second read searches again and
    // traces the error again.
    EXPECT_EQ(text(get(choice, "CorrectResponse")), "");
    EXPECT_EQ(text(get(choice, "CorrectResponse")), "");
    const std::string missing = "ERROR: There is no correct choice defined for the interaction \"q\"";
    EXPECT_EQ(traces(), (Strings { missing, missing }));

    Atom matching = make("matching",
        answer("a", pair("choices.c1", "statements.s2") + pair("choices.c2", "statements.s1"), "status='correct'"));
    call(matching, "AddPairResponse", { stringAtom("choices.c2"), stringAtom("statements.s1") });
    call(matching, "BuildUserResponseString");
    // A pair is reported with the statement's text before the choice's text, although
    // AddPairResponse takes the choice first.
    EXPECT_EQ(text(get(matching, "UserResponse")), "First|#|Two");
    // The pairs follow the order of the answer's statements: s2 with c1, then s1 with c2.
    EXPECT_EQ(text(get(matching, "CorrectResponse")), "Second|#|One|#|First|#|Two");

    Atom fillin = make("fillin", answer("a", equals("choices.t") + equals("choices.c1"), "status='correct'"));
    choose(fillin, { "typed", "more" });
    call(fillin, "BuildUserResponseString");
    // Typed texts are reported as they were entered, without a lookup among the choices, so
    // nothing needs an LMS text here.
    EXPECT_EQ(text(get(fillin, "UserResponse")), "typed|#|more");
    EXPECT_EQ(text(get(fillin, "CorrectResponse")), "abc|#|One");
    set(fillin, "m_dataInteraction", mvmplus::nullObjectAtom);
    // The question's data has been taken away, so this text can come from nowhere but the one made
    // by the earlier read.
    EXPECT_EQ(text(get(fillin, "CorrectResponse")), "abc|#|One") << "kept once made";

    // The answer is marked correct, so without the survey attribute the text would be "One".
    Atom survey = make("multiplechoice", answer("a", equals("choices.c1"), "status='correct'"), "issurvey='true'");
    EXPECT_EQ(text(get(survey, "CorrectResponse")), "") << "a survey keeps its kept text";
}

TEST_F(Question, NumericAndCustomAnswersAreConditionsOnTheSlide)
{
    // The comparisons use fixed numbers, 5 > 3 and 1 > 3, so the outcome does not depend on any
    // state of the slide.
    const std::string holds = "<condition><compare valuea='5' typea='number' valueb='3' typeb='number' "
                              "operator='gt'/></condition>";
    const std::string fails = "<condition><compare valuea='1' typea='number' valueb='3' typeb='number' "
                              "operator='gt'/></condition>";
    Atom custom = make("customcondition", answer("no", fails) + answer("yes", holds, "status='correct'"));
    EXPECT_EQ(found(custom), 1);
    // The first answer holds an Equals in place of a condition. It is passed over and the search
    // goes on to index 1.
    Atom numeric = make("numeric", answer("eq", equals("choices.c1")) + answer("yes", holds, "status='correct'"));
    EXPECT_EQ(found(numeric), 1) << "an answer whose first statement is no condition never matches";
    // A numeric question puts the condition of its correct answer into words. The custom kind
    // below gives an empty text, although its matching answer is also marked correct.
    EXPECT_EQ(text(get(numeric, "CorrectResponse")), "5 is greater than 3");
    EXPECT_EQ(text(get(custom, "CorrectResponse")), "");
}

TEST_F(Question, EvaluateGathersStoresRunsTheAnswerAndAlwaysTellsTheSlide)
{
    // Evaluate runs these actions before it searches the answers, so the response c1 comes from
    // the question itself and the test adds none.
    const std::string gather = "<response_definition><actions><addchoiceresponse interactionid='q' "
                               "value='choices.c1' type='string'/></actions></response_definition>";
    // The only answer asks for c2 while c1 is gathered, so nothing matches. Its action would add a
    // second response, which makes a wrongly run action visible in the length of the list.
    Atom s = questionSlide("quiz1",
        "<interaction id='q' type='multiplechoice' maxpoints='10'>" + std::string(kChoices) + gather + "<answers>"
            + "<answer id='a2' points='4' status='incorrect'><evaluate>" + equals("choices.c2")
            + "</evaluate><actions><addchoiceresponse interactionid='q' value='choices.c2' type='string'/></actions>"
            + "</answer></answers></interaction>");
    Atom q = questionOf(s);
    Atom evaluated = record(s, "qx_interaction_Evaluated");
    traces();
    // Catching the exception lets the assertion below print its message.
    mvmplus::Exception* thrown = thrownBy([&] { call(q, "Evaluate"); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_EQ(mvmplus::atomToUint32(get(get(evaluated, "Lines"), "length")), 1u);
    EXPECT_EQ(number(q, "AttemptCount"), 0) << "no answer matched";
    EXPECT_EQ(text(get(q, "Status")), "");
    EXPECT_TRUE(flag(q, "Answered"));
    EXPECT_EQ(text(get(q, "UserResponse")), "One");
    EXPECT_EQ(number(get(q, "m_arrUserResponse"), "length"), 1) << "no answer actions ran";

    // Here the gathered c1 matches. After two evaluations the list holds two responses, the
    // gathered one and the one added by the answer's action; were it not emptied before each
    // gathering, it would hold four.
    Atom other = questionOf(questionSlide("quiz2",
        "<interaction id='q' type='multiplechoice' maxpoints='10'>" + std::string(kChoices) + gather + "<answers>"
            + "<answer id='right' points='10' status='correct'><evaluate>" + equals("choices.c1")
            + "</evaluate><actions><addchoiceresponse interactionid='q' value='choices.c2' type='string'/></actions>"
            + "</answer></answers></interaction>"));
    call(other, "Evaluate");
    call(other, "Evaluate");
    EXPECT_EQ(number(other, "AttemptCount"), 2);
    EXPECT_EQ(number(other, "Score"), 10);
    EXPECT_EQ(number(other, "LastScore"), 10);
    EXPECT_EQ(text(get(other, "UserAnswerId")), "right");
    EXPECT_EQ(text(get(other, "Status")), "correct");
    EXPECT_EQ(number(get(other, "m_arrUserResponse"), "length"), 2) << "the answer's action added a response";

    // Without a response definition nothing is gathered and the earlier response stays.
    Atom bare = make("multiplechoice", answer("a", equals("choices.c1"), "points='3' status='correct'"));
    choose(bare, { "choices.c1" });
    call(bare, "Evaluate");
    EXPECT_EQ(number(bare, "AttemptCount"), 1);
    EXPECT_EQ(number(bare, "Score"), 3);
    // The response text is made as part of the gathering, so it stays empty here although the
    // response was matched and scored.
    EXPECT_EQ(text(get(bare, "UserResponse")), "");
}

// The quiz takes the difference of Score and LastScore while the slide tracks the attempt.
TEST_F(Question, ATrackedQuestionShowsItsPreviousPointsWhileItsSlideTracksIt)
{
    // The quiz below finds its question through this slide, so the slide is made first.
    Atom s = questionSlide("s1",
        "<interaction id='q' type='multiplechoice' maxpoints='10' istracked='true'>" + std::string(kChoices)
            + "<answers>" + answer("half", equals("choices.c1"), "points='5' status='incorrect'")
            + answer("full", equals("choices.c2"), "points='10' status='correct'") + "</answers></interaction>");
    Atom q = questionOf(s);
    Atom owner = quiz("<quiz id='qz'><sliderefs><slideref id='scene1.s1'/></sliderefs></quiz>");
    ASSERT_EQ(number(owner, "MaxScore"), 10);
    choose(q, { "choices.c1" });
    // The points come from the answer passed in, not from the response: c1 would match the 5 point
    // answer, but the correct one is handed over and gives 10.
    call(q, "StoreAttempt", { call(q, "GetCorrectAnswer"), mvmplus::falseAtom, mvmplus::falseAtom });
    EXPECT_EQ(number(owner, "Score"), 10);
    set(q, "m_strUserResponse", stringAtom(""));
    // A null answer stores an attempt of 0 points. The quiz adds the difference, 0 - 10, to its
    // 10; a last score already overwritten at that moment would leave the quiz at 10.
    call(q, "StoreAttempt", { mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom });
    EXPECT_EQ(number(owner, "Score"), 0) << "10 replaced by the 0 of an attempt without an answer";
    EXPECT_EQ(text(get(q, "Status")), "incomplete");
    EXPECT_EQ(number(q, "LastScore"), 0);
    // The first attempt added the question's 10 points to the current maximum, and the second must
    // not add them again.
    EXPECT_EQ(number(owner, "CurrentMaxScore"), 10) << "counted once";
}

TEST_F(Question, ResetsClearTheAttemptButNotTheResponse)
{
    Atom q = make("multiplechoice", answer("a", equals("choices.c1"), "points='3' status='correct'"));
    choose(q, { "choices.c1" });
    // The evaluation gives the question a count, a last score and an answer index, so that the
    // resets have something to clear or to leave.
    call(q, "Evaluate");
    call(q, "UpdateInitAttemptCount");
    set(q, "m_bCurrentMaxAdded", mvmplus::trueAtom);
    // The slide reset clears the two attempt counts. The last score and the mark that the maximum
    // was added stay until the full Reset below.
    call(q, "ResetSlide");
    EXPECT_EQ(number(q, "AttemptCount"), 0);
    EXPECT_EQ(number(q, "InitAttempCount"), 0);
    EXPECT_EQ(number(q, "LastScore"), 3) << "kept by a slide reset";
    EXPECT_TRUE(flag(q, "CurrentMaxAdded"));
    call(q, "Reset");
    EXPECT_EQ(number(q, "LastScore"), 0);
    EXPECT_FALSE(flag(q, "CurrentMaxAdded"));
    // The response and the index of the matched answer survive both resets, so clearing them is
    // left to the caller.
    EXPECT_EQ(number(get(q, "m_arrUserResponse"), "length"), 1);
    EXPECT_EQ(number(q, "m_nUserAnswerIndex"), 0);
}

TEST_F(Question, IdsTypesAndTheLmsIdPath)
{
    Atom s = questionSlide("s9", "<interaction id='q' lmsid='Q7' type='likert'/>");
    set(s, "m_strLMSId", stringAtom("S9"));
    set(scene, "m_strLMSId", stringAtom("SC"));
    // The path joins the LMS ids of scene, slide and question with underscores. The first two are
    // written straight into the fields, after the slide was made, so the path is built when it is
    // read.
    Atom q = questionOf(s);
    EXPECT_EQ(text(get(q, "AbsoluteLMSId")), "SC_S9_Q7");
    // A likert question has no object type of its own here and reports that of a matching
    // question.
    EXPECT_EQ(text(get(q, "ObjectType")), "qxobject/interaction/matchinginteraction");
    EXPECT_EQ(text(get(question("<interaction id='n' type='numeric'/>"), "LMSId")), "n") << "the id without an lmsid";
}

} // namespace
} // namespace tapestry::test
