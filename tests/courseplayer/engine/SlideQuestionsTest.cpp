// A slide's questions: made once from its data by kind, the quizzes that count the tracked ones,
// the actions that evaluate them and add responses, what the slide sums up of them, and the time
// the slide has been shown.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdActAddPairResponse.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdActAddResponse.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdActEvalInteraction.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionChoice.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionCustom.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionFillin.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionMatching.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxInteractionNumeric.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxQuiz.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <array>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

class SlideQuestionsTest : public SlideTest {
protected:
    // A slide with one question of each (id, type, attributes).
    Atom withQuestions(const std::vector<std::array<std::string, 3>>& questions)
    {
        std::string xml = "<slide id='s'><interactions>";
        for (const auto& q : questions)
            xml += "<interaction id='" + q[0] + "' type='" + q[1] + "' " + q[2] + "/>";
        Atom s = slide(xml + "</interactions></slide>");
        call(s, "InitSlideObjectData");
        return s;
    }
    Atom question(Atom s, uint32_t index)
    {
        return mvmplus::atomObject(get(s, "m_arrInteractions"))->getUintProperty(index);
    }
    uint32_t questionCount(Atom s) { return mvmplus::atomToUint32(get(get(s, "m_arrInteractions"), "length")); }
    Strings calls(Atom q)
    {
        Strings out = texts(get(q, "Calls"));
        set(q, "Calls", array({}));
        return out;
    }
    Atom quiz() { return makeCourse(N::qxQuiz); }
};

TEST_F(SlideQuestionsTest, EachDefinitionMakesTheQuestionOfItsKindInOrderAndUnknownKindsNone)
{
    Atom s = withQuestions({ { "a", "multiplechoice", "" }, { "b", "MultipleChoice", "" }, { "c", "essay", "" } });
    ASSERT_EQ(questionCount(s), 2u);
    EXPECT_TRUE(courseClass(N::qxInteractionChoice)->isInstance(question(s, 0)));
    EXPECT_TRUE(courseClass(N::qxInteractionFillin)->isInstance(question(s, 1)));
    EXPECT_EQ(get(question(s, 0), "Slide"), s);

    const std::pair<const char*, uint32_t> kinds[]
        = { { "hotspot", N::qxInteractionChoice }, { "truefalse", N::qxInteractionChoice },
              { "multipleresponse", N::qxInteractionChoice }, { "wordbank", N::qxInteractionChoice },
              { "sequence", N::qxInteractionMatching }, { "matching", N::qxInteractionMatching },
              { "likert", N::qxInteractionMatching }, { "fillin", N::qxInteractionFillin },
              { "numeric", N::qxInteractionNumeric }, { "customcondition", N::qxInteractionCustom } };
    for (const auto& [type, cls] : kinds) {
        SCOPED_TRACE(type);
        Atom one = withQuestions({ { "q", type, "" } });
        ASSERT_EQ(questionCount(one), 1u);
        EXPECT_TRUE(courseClass(cls)->isInstance(question(one, 0)));
    }
}

TEST_F(SlideQuestionsTest, WithoutAQuestionListTheSlideCountsAsAnsweredAndSubmittedButNotSkippable)
{
    Atom none = slide("<slide id='s'/>");
    EXPECT_EQ(get(none, "m_arrInteractions"), mvmplus::nullObjectAtom);
    EXPECT_FALSE(flag(none, "HasInteractions"));
    EXPECT_FALSE(flag(none, "Answered"));
    EXPECT_TRUE(flag(none, "SlideAnswered"));
    EXPECT_TRUE(flag(none, "SlideSubmitted"));
    EXPECT_FALSE(flag(none, "InteractionSkipEnabled"));
    EXPECT_EQ(number(none, "MaxPoints"), 0);
    EXPECT_EQ(text(get(none, "Status")), "");

    Atom empty = slide("<slide id='s2'/>");
    set(empty, "m_arrInteractions", array({}));
    EXPECT_FALSE(flag(empty, "HasInteractions"));
    EXPECT_TRUE(flag(empty, "Answered"));
    EXPECT_TRUE(flag(empty, "InteractionSkipEnabled"));
}

// Only tracked questions count for answered and submitted; every question counts for skipping.
TEST_F(SlideQuestionsTest, AnsweredAndSubmittedLookOnlyAtTrackedQuestions)
{
    Atom s = withQuestions({ { "t", "truefalse", "istracked='true'" }, { "u", "truefalse", "" } });
    Atom tracked = question(s, 0);
    Atom untracked = question(s, 1);
    set(tracked, "Tracked", mvmplus::trueAtom);
    EXPECT_FALSE(flag(s, "SlideAnswered"));
    EXPECT_FALSE(flag(s, "SlideSubmitted"));
    set(tracked, "Answered", mvmplus::trueAtom);
    set(tracked, "AttemptCount", num(1));
    EXPECT_TRUE(flag(s, "SlideAnswered"));
    EXPECT_TRUE(flag(s, "SlideSubmitted")) << "the untracked question was never attempted";
    EXPECT_FALSE(flag(s, "Answered")) << "every question counts here";
    set(tracked, "SkipEnabled", mvmplus::trueAtom);
    EXPECT_FALSE(flag(s, "InteractionSkipEnabled"));
    set(untracked, "SkipEnabled", mvmplus::trueAtom);
    EXPECT_TRUE(flag(s, "InteractionSkipEnabled"));
}

TEST_F(SlideQuestionsTest, QuizzesCountTheTrackedQuestionsAndHearEveryAttemptInTheOrderAdded)
{
    Atom s = withQuestions({ { "t", "truefalse", "" }, { "u", "truefalse", "" } });
    set(question(s, 0), "Tracked", mvmplus::trueAtom);
    Atom first = quiz();
    Atom second = quiz();
    call(s, "AddQuizOwner", { first });
    call(s, "AddQuizOwner", { first });
    EXPECT_EQ(number(get(s, "m_arrQuizOwners"), "length"), 1) << "one owner";
    EXPECT_EQ(calls(first), (Strings { "AddQuizInteraction:t", "AddQuizInteraction:t" }))
        << "the tracked question, added again for each link";
    call(s, "AddQuizOwner", { second });
    calls(second);
    call(s, "TrackInteraction", { question(s, 0), mvmplus::trueAtom });
    EXPECT_EQ(calls(first), Strings { "StoreInteractionAttempt:t,true" });
    EXPECT_EQ(calls(second), Strings { "StoreInteractionAttempt:t,true" });
    call(s, "RemoveAllQuizOwners");
    EXPECT_EQ(calls(first), Strings { "RemoveQuizInteraction:t" });
    EXPECT_EQ(calls(second), Strings { "RemoveQuizInteraction:t" });
    EXPECT_EQ(number(get(s, "m_arrQuizOwners"), "length"), 2) << "the owners stay";
    call(s, "RemoveQuizOwner", { first });
    ASSERT_EQ(number(get(s, "m_arrQuizOwners"), "length"), 1);
    EXPECT_EQ(mvmplus::atomObject(get(s, "m_arrQuizOwners"))->getUintProperty(0), second);
    call(s, "RemoveQuizOwner", { first });
    EXPECT_EQ(number(get(s, "m_arrQuizOwners"), "length"), 1) << "a quiz not owning the slide changes nothing";
    call(s, "TrackInteraction", { question(s, 0), mvmplus::falseAtom });
    EXPECT_EQ(calls(first), Strings {});
}

TEST_F(SlideQuestionsTest, ActionsReachTheQuestionTheyNameAndAPairIsHandedOverBFirst)
{
    Atom s = withQuestions({ { "q1", "matching", "" } });
    Atom q = question(s, 0);
    traces();
    call(s, "EvaluateInteraction", { data(N::qdActEvalInteraction, "<eval_interaction id='q1'/>"), s });
    EXPECT_EQ(calls(q), Strings { "Evaluate" });
    call(s, "EvaluateInteraction", { data(N::qdActEvalInteraction, "<eval_interaction id='nope'/>"), s });
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The object 'nope' does not exist in this scope: scene1.s : qxObject::GetObjectByReference",
            "ERROR: The interaction 'nope' does not exist" }));
    call(s, "AddPairResponse",
        { data(N::qdActAddPairResponse,
              "<addpairresponse interactionid='q1' valuea='x' typea='string' valueb='y' typeb='string'/>"),
            s });
    call(s, "AddChoiceResponse",
        { data(N::qdActAddResponse, "<addchoiceresponse interactionid='q1' value='b' type='string'/>"), s });
    EXPECT_EQ(calls(q), (Strings { "AddPairResponse:y,x", "AddChoiceResponse:b" }));
    call(s, "AddChoiceResponse",
        { data(N::qdActAddResponse, "<addchoiceresponse interactionid='nope' value='b' type='string'/>"), s });
    EXPECT_EQ(traces(),
        Strings { "ERROR: The object 'nope' does not exist in this scope: scene1.s : qxObject::GetObjectByReference" })
        << "the slide adds no trace of its own";
}

TEST_F(SlideQuestionsTest, OnlyQuestionsWithoutANewAttemptRecordTheirResponseWhenTheSlideIsLeft)
{
    Atom s = withQuestions({ { "a", "fillin", "" }, { "b", "fillin", "" } });
    set(question(s, 1), "AttemptCount", num(2));
    set(question(s, 1), "InitAttempCount", num(1));
    call(s, "StoreInteractionResults");
    EXPECT_EQ(calls(question(s, 0)), Strings { "UpdateUserResponse" });
    EXPECT_EQ(calls(question(s, 1)), Strings {});
}

TEST_F(SlideQuestionsTest, TheSlideTimeAddsThePresentVisitOnlyWhileTheSlideIsIn)
{
    Atom s = slide("<slide id='s'/>");
    set(s, "m_nTotalSlideTime", num(700));
    set(s, "m_nSlideStartTime", num(100));
    advance(400);
    EXPECT_EQ(number(s, "TotalSlideTime"), 700);
    set(s, "m_bSlideIn", mvmplus::trueAtom);
    EXPECT_EQ(number(s, "TotalSlideTime"), 1000);
}

} // namespace
} // namespace tapestry::test
