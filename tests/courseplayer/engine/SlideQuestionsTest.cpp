// A slide's questions: made once from its data by kind, the quizzes that count the tracked ones,
// the actions that evaluate them and add responses, what the slide sums up of them, and the time
// the slide has been shown.

#include "generated/courseplayer/model/Ids/qdActAddPairResponse.h"
#include "generated/courseplayer/model/Ids/qdActAddResponse.h"
#include "generated/courseplayer/model/Ids/qdActEvalInteraction.h"
#include "generated/courseplayer/model/Ids/qdQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionChoice.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionCustom.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionFillin.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionMatching.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionNumeric.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <array>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Drives slides built from short XML strings through their own methods and checks what comes back
// in properties and in the debug trace. Most tests start from withQuestions, which leaves the
// slide's questions in m_arrInteractions, where question and questionCount read them. Some state,
// such as attempts, answered flags and times, is written straight into the fields, so a summary
// can be checked without playing an attempt. Reading traces() also empties the trace, so a bare
// call marks the point from which the next expectation counts lines.
class SlideQuestionsTest : public SlideTest {
protected:
    // A slide with one question of each (id, type, attributes).
    Atom withQuestions(const std::vector<std::array<std::string, 3>>& questions)
    {
        std::string xml = "<slide id='s'><interactions>";
        // The third entry goes into the tag as it stands, so it may be empty or hold several
        // attributes: { "t", "truefalse", "istracked='true'" } gives <interaction id='t'
        // type='truefalse' istracked='true'/>. Values are single-quoted, so an apostrophe in one
        // would end it early.
        for (const auto& q : questions)
            xml += "<interaction id='" + q[0] + "' type='" + q[1] + "' " + q[2] + "/>";
        Atom s = slide(xml + "</interactions></slide>");
        // Done here so that callers can index the questions at once; a test that builds its slide
        // with slide() has to make this call itself.
        call(s, "InitSlideObjectData");
        return s;
    }
    Atom question(Atom s, uint32_t index)
    {
        return mvmplus::atomObject(get(s, "m_arrInteractions"))->getUintProperty(index);
    }
    uint32_t questionCount(Atom s) { return mvmplus::atomToUint32(get(get(s, "m_arrInteractions"), "length")); }
    // Hides the fixture's count, which takes a recorder and looks up its "Lines". In this class
    // the list itself must be passed, as in count(get(evaluated, "Lines")).
    uint32_t count(Atom list) { return mvmplus::atomToUint32(get(list, "length")); }
    Atom at(Atom list, uint32_t index) { return mvmplus::atomObject(list)->getUintProperty(index); }
    Atom quiz(const char* id)
    {
        // The quiz data names no questions, so those found in its m_arrInteractions later were put
        // there by the slide.
        return makeCourse(N::qxQuiz, { handler, handler, data(N::qdQuiz, std::string("<quiz id='") + id + "'/>") });
    }
    // The response parts of a question as "statement/choice".
    Strings responses(Atom q)
    {
        // A response with an empty statement keeps its slash: choice "b" alone reads "/b", the
        // pair x and y reads "x/y".
        Strings out;
        Atom list = get(q, "m_arrUserResponse");
        for (uint32_t i = 0; i < count(list); ++i)
            out.push_back(text(get(at(list, i), "Statement")) + "/" + text(get(at(list, i), "Choice")));
        return out;
    }
};

TEST_F(SlideQuestionsTest, EachDefinitionMakesTheQuestionOfItsKindInOrderAndUnknownKindsNone)
{
    // The first two types differ only in case yet give different classes: "multiplechoice" a
    // choice question, "MultipleChoice" a fill-in. "essay" gives nothing, so three definitions
    // leave two questions.
    Atom s = withQuestions({ { "a", "multiplechoice", "" }, { "b", "MultipleChoice", "" }, { "c", "essay", "" } });
    ASSERT_EQ(questionCount(s), 2u);
    EXPECT_TRUE(courseClass(N::qxInteractionChoice)->isInstance(question(s, 0)));
    EXPECT_TRUE(courseClass(N::qxInteractionFillin)->isInstance(question(s, 1)));
    EXPECT_EQ(get(question(s, 0), "m_oSlideOwner"), s);

    const std::pair<const char*, uint32_t> kinds[]
        = { { "hotspot", N::qxInteractionChoice }, { "truefalse", N::qxInteractionChoice },
              { "multipleresponse", N::qxInteractionChoice }, { "wordbank", N::qxInteractionChoice },
              { "sequence", N::qxInteractionMatching }, { "matching", N::qxInteractionMatching },
              { "likert", N::qxInteractionMatching }, { "fillin", N::qxInteractionFillin },
              { "numeric", N::qxInteractionNumeric }, { "customcondition", N::qxInteractionCustom } };
    for (const auto& [type, cls] : kinds) {
        SCOPED_TRACE(type);
        Atom one = withQuestions({ { "q", type, "" } });
        // A failed ASSERT leaves the whole test, so question 0 is not read from an empty list; the
        // kinds after it are then not tried.
        ASSERT_EQ(questionCount(one), 1u);
        EXPECT_TRUE(courseClass(cls)->isInstance(question(one, 0)));
    }
}

TEST_F(SlideQuestionsTest, WithoutAQuestionListTheSlideCountsAsAnsweredAndSubmittedButNotSkippable)
{
    // With the list null, Answered is false while SlideAnswered and SlideSubmitted are true, so
    // the three can't stand in for one another.
    Atom none = slide("<slide id='s'/>");
    EXPECT_EQ(get(none, "m_arrInteractions"), mvmplus::nullObjectAtom);
    EXPECT_FALSE(flag(none, "HasInteractions"));
    EXPECT_FALSE(flag(none, "Answered"));
    EXPECT_TRUE(flag(none, "SlideAnswered"));
    EXPECT_TRUE(flag(none, "SlideSubmitted"));
    EXPECT_FALSE(flag(none, "InteractionSkipEnabled"));
    EXPECT_EQ(number(none, "MaxPoints"), 0);
    EXPECT_EQ(text(get(none, "Status")), "");

    // An empty list is not the same as null: with no question to hold them back, Answered and
    // InteractionSkipEnabled turn true, though HasInteractions stays false.
    Atom empty = slide("<slide id='s2'/>");
    set(empty, "m_arrInteractions", array({}));
    EXPECT_FALSE(flag(empty, "HasInteractions"));
    EXPECT_TRUE(flag(empty, "Answered"));
    EXPECT_TRUE(flag(empty, "InteractionSkipEnabled"));
}

// Only tracked questions count for answered and submitted; every question counts for skipping.
TEST_F(SlideQuestionsTest, AnsweredAndSubmittedLookOnlyAtTrackedQuestions)
{
    // Both questions are of one kind and differ only in istracked; leaving the attribute out means
    // untracked.
    Atom s = withQuestions({ { "t", "truefalse", "istracked='true'" }, { "u", "truefalse", "" } });
    Atom tracked = question(s, 0);
    Atom untracked = question(s, 1);
    EXPECT_TRUE(flag(tracked, "Tracked"));
    EXPECT_FALSE(flag(untracked, "Tracked"));
    EXPECT_FALSE(flag(s, "SlideAnswered"));
    EXPECT_FALSE(flag(s, "SlideSubmitted"));
    set(tracked, "m_bAnswered", mvmplus::trueAtom);
    set(tracked, "m_nAttempt", num(1));
    EXPECT_TRUE(flag(s, "SlideAnswered"));
    EXPECT_TRUE(flag(s, "SlideSubmitted")) << "the untracked question was never attempted";
    EXPECT_FALSE(flag(s, "Answered")) << "every question counts here";
    set(tracked, "m_bSkipEnabled", mvmplus::trueAtom);
    // One skippable question of two is not enough.
    EXPECT_FALSE(flag(s, "InteractionSkipEnabled"));
    set(untracked, "m_bSkipEnabled", mvmplus::trueAtom);
    EXPECT_TRUE(flag(s, "InteractionSkipEnabled"));
}

TEST_F(SlideQuestionsTest, QuizzesCountTheTrackedQuestionsAndHearEveryAttemptInTheOrderAdded)
{
    Atom s = withQuestions({ { "t", "truefalse", "istracked='true' maxpoints='5'" }, { "u", "truefalse", "" } });
    Atom first = quiz("first");
    Atom second = quiz("second");
    call(s, "AddQuizOwner", { first });
    call(s, "AddQuizOwner", { first });
    EXPECT_EQ(number(get(s, "m_arrQuizOwners"), "length"), 1) << "one owner";
    ASSERT_EQ(count(get(first, "m_arrInteractions")), 2u) << "the tracked question, added again for each link";
    EXPECT_EQ(at(get(first, "m_arrInteractions"), 0), question(s, 0));
    // The one tracked question is linked twice, so its 5 points count twice: 5 + 5 = 10. The
    // untracked one is not linked at all.
    EXPECT_EQ(number(first, "MaxScore"), 10);
    call(s, "AddQuizOwner", { second });
    traces();
    call(s, "TrackInteraction", { question(s, 0), mvmplus::trueAtom });
    const std::string noCorrect = "ERROR: There is no correct choice defined for the interaction \"t\"";
    const std::string stored = "WARNING: HTML Callback is unavailable - Command not sent: QX_StoreQuestionResult";
    // Two owners with two lines each make four. The first quiz holds the question twice but still
    // writes one pair, so an attempt is reported once for each owner, not for each link.
    EXPECT_EQ(traces(), (Strings { noCorrect, stored, noCorrect, stored }))
        << "each owner stores the attempt; batched, neither reports its totals";
    call(s, "RemoveAllQuizOwners");
    // One link goes per owner: 2 - 1 leaves one in the first quiz, 1 - 1 none in the second.
    EXPECT_EQ(count(get(first, "m_arrInteractions")), 1u) << "removed once";
    EXPECT_EQ(count(get(second, "m_arrInteractions")), 0u);
    EXPECT_EQ(number(get(s, "m_arrQuizOwners"), "length"), 2) << "the owners stay";
    call(s, "RemoveQuizOwner", { first });
    ASSERT_EQ(number(get(s, "m_arrQuizOwners"), "length"), 1);
    EXPECT_EQ(mvmplus::atomObject(get(s, "m_arrQuizOwners"))->getUintProperty(0), second);
    call(s, "RemoveQuizOwner", { first });
    EXPECT_EQ(number(get(s, "m_arrQuizOwners"), "length"), 1) << "a quiz not owning the slide changes nothing";
}

TEST_F(SlideQuestionsTest, ActionsReachTheQuestionTheyNameAndAPairIsHandedOverBFirst)
{
    Atom s = withQuestions({ { "q1", "matching", "" } });
    Atom q = question(s, 0);
    Atom evaluated = record(s, "qx_interaction_Evaluated");
    traces();
    call(s, "EvaluateInteraction", { data(N::qdActEvalInteraction, "<eval_interaction id='q1'/>"), s });
    EXPECT_EQ(count(get(evaluated, "Lines")), 1u);
    call(s, "EvaluateInteraction", { data(N::qdActEvalInteraction, "<eval_interaction id='nope'/>"), s });
    // The trace was emptied before the first evaluation, so these two lines also show that
    // evaluating q1 wrote nothing.
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The object 'nope' does not exist in this scope: scene1.s",
            "ERROR: The interaction 'nope' does not exist" }));
    call(s, "AddPairResponse",
        { data(N::qdActAddPairResponse,
              "<addpairresponse interactionid='q1' valuea='x' typea='string' valueb='y' typeb='string'/>"),
            s });
    call(s, "AddChoiceResponse",
        { data(N::qdActAddResponse, "<addchoiceresponse interactionid='q1' value='b' type='string'/>"), s });
    // valuea ends up as the statement and valueb as the choice; a single response has no
    // statement.
    EXPECT_EQ(responses(q), (Strings { "x/y", "/b" }));
    call(s, "AddChoiceResponse",
        { data(N::qdActAddResponse, "<addchoiceresponse interactionid='nope' value='b' type='string'/>"), s });
    EXPECT_EQ(traces(), Strings { "ERROR: The object 'nope' does not exist in this scope: scene1.s" })
        << "the slide adds no trace of its own";
}

TEST_F(SlideQuestionsTest, OnlyQuestionsWithoutANewAttemptRecordTheirResponseWhenTheSlideIsLeft)
{
    const std::string gather = "<response_definition><actions><addchoiceresponse interactionid='%' value='typed' "
                               "type='string'/></actions></response_definition>";
    auto definition = [&](const char* id) {
        std::string xml = gather;
        // The placeholder becomes the question's own id, so each fill-in's actions add a response
        // to itself.
        xml.replace(xml.find('%'), 1, id);
        return "<interaction id='" + std::string(id) + "' type='fillin'>" + xml + "</interaction>";
    };
    Atom s = slide("<slide id='s'><interactions>" + definition("a") + definition("b") + "</interactions></slide>");
    call(s, "InitSlideObjectData");
    set(s, "m_bActive", mvmplus::trueAtom);
    set(question(s, 1), "m_nAttempt", num(2));
    set(question(s, 1), "m_nInitAttemptCount", num(1));
    traces();
    call(s, "StoreInteractionResults");
    // An id that could not be found would have left an error line here.
    EXPECT_EQ(traces(), Strings {});
    // Question a keeps the attempt counts it was made with, so its definition runs and adds
    // "typed". Question b has m_nAttempt 2 against m_nInitAttemptCount 1, a new attempt, and gets
    // no response.
    EXPECT_EQ(responses(question(s, 0)), Strings { "/typed" });
    EXPECT_EQ(text(get(question(s, 0), "UserResponse")), "typed");
    EXPECT_EQ(responses(question(s, 1)), Strings {});
}

TEST_F(SlideQuestionsTest, TheSlideTimeAddsThePresentVisitOnlyWhileTheSlideIsIn)
{
    Atom s = slide("<slide id='s'/>");
    set(s, "m_nTotalSlideTime", num(700));
    set(s, "m_nSlideStartTime", num(100));
    // Sets the clock to 400 rather than adding 400, and runs a frame on the global clock.
    advance(400);
    EXPECT_EQ(number(s, "TotalSlideTime"), 700);
    set(s, "m_bSlideIn", mvmplus::trueAtom);
    // The visit began at 100 and it is now 400, so 300 is added to the stored 700.
    EXPECT_EQ(number(s, "TotalSlideTime"), 1000);
}

} // namespace
} // namespace tapestry::test
