// A quiz: its score getters, the attempts it stores and reports, its slide searches, submitting,
// completion, reset and resume, and its element of the online results.

#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/model/Ids/qdScene.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionAttempt.h"
#include "tests/courseplayer/quiz/QuizTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// A tracked question whose first choice is the correct answer (of its points) and any other the
// catch-all answer of 0 points.
std::string trackedQuestion(const std::string& id, int points, const std::string& type = "multiplechoice")
{
    // The right answer carries the full maxpoints and the catch-all carries none, so a question
    // adds either all of its points to a score or nothing. With the catch-all in place, each
    // response finds an answer.
    return "<interaction id='" + id + "' type='" + type + "' maxpoints='" + std::to_string(points)
        + "' istracked='true'><choices><choice id='c1' lmstext='Yes'/><choice id='c2' lmstext='No'/></choices>"
          "<answers><answer id='right' points='"
        + std::to_string(points)
        + "' status='correct'><evaluate><equals choiceid='choices.c1'/></evaluate></answer><answer id='other' "
          "status='incorrect'><evaluate><other/></evaluate></answer></answers></interaction>";
}

// Tests make slides and a quiz with quizOver, then work on the questions by slide position.
// Positions start at 0 while ids start at 1, so q(0) is the question q1 on slide s1.
class Quiz : public QuizTest {
protected:
    // A slide viewed (or not) as the course's view table has it, under the slide's index key.
    void markViewed(Atom slide, bool viewed)
    {
        Atom owner = get(slide, "m_oActionHandler");
        // The table is made for the first slide marked and shared by the later ones. A slide not
        // viewed gets null instead of false.
        if (mvmplus::atomIsNull(get(owner, "m_listViewTotalSlides")))
            set(owner, "m_listViewTotalSlides", plainObject());
        set(get(owner, "m_listViewTotalSlides"), text(get(slide, "GlobalIndex")).c_str(),
            viewed ? mvmplus::trueAtom : mvmplus::nullObjectAtom);
    }
    // Slides s1..sN with one tracked question each (of these points), and a quiz over them.
    Atom quizOver(const std::vector<int>& points, const std::string& attributes = "",
        const std::string& type = "multiplechoice", const std::string& id = "qz")
    {
        // The slides are made before the quiz that refers to them. They are added to slidesMade,
        // so a second call in one test would repeat the ids from s1 and leave q(0) on the first
        // quiz's slide.
        std::string refs;
        for (size_t i = 0; i < points.size(); ++i) {
            // This id hides the parameter of the same name inside the loop; the quiz element after
            // the loop uses the parameter.
            std::string id = "s" + std::to_string(i + 1);
            slidesMade.push_back(questionSlide(id, trackedQuestion("q" + std::to_string(i + 1), points[i], type)));
            refs += "<slideref id='scene1." + id + "'/>";
        }
        return quiz("<quiz id='" + id + "' " + attributes + "><sliderefs>" + refs + "</sliderefs></quiz>");
    }
    Atom q(size_t slide) { return questionOf(slidesMade[slide]); }
    // Takes the steps of an evaluation one by one, without the slide's event or any actions. The
    // response text has to be built before StoreAttempt, because the stored attempt takes it over.
    // The response list is emptied at the end, so that the next call for the same slide starts
    // with its own choice.
    void answer(size_t slide, bool right)
    {
        call(q(slide), "AddChoiceResponse", { stringAtom(right ? "choices.c1" : "choices.c2") });
        call(q(slide), "BuildUserResponseString");
        set(q(slide), "m_bAnswered", mvmplus::trueAtom);
        // The index is 0 for the right answer and 1 for the catch-all. It cannot be -1 with these
        // questions, which matters because it is cast to unsigned for the lookup.
        int32_t index = mvmplus::atomToInt32(call(q(slide), "FindUserAnswer"));
        Atom answers = get(get(q(slide), "m_dataInteraction"), "answers");
        call(q(slide), "StoreAttempt",
            { mvmplus::atomObject(answers)->getUintProperty(static_cast<uint32_t>(index)), mvmplus::falseAtom,
                mvmplus::falseAtom });
        set(q(slide), "m_arrUserResponse", array({}));
    }
    // An online service that reports itself present.
    void onlineService()
    {
        // Without this object a quiz has no online service to keep attempts for. A test sets it
        // before the first answer.
        Atom service = plainObject();
        set(service, "ZQPresent", mvmplus::trueAtom);
        set(handler, "ZQComm", service);
    }
    std::vector<Atom> slidesMade;
};

TEST_F(Quiz, ScoreGettersTruncateAndAnEmptyQuizPasses)
{
    Atom empty = quiz("<quiz id='none'/>");
    EXPECT_EQ(number(empty, "MaxScore"), 0);
    EXPECT_EQ(number(empty, "Score"), 0);
    // With a maximum of 0 the percentage is 0 instead of a division by zero, and 0 meets the pass
    // percent of 0, so the empty quiz passes.
    EXPECT_EQ(number(empty, "PercentScore"), 0);
    EXPECT_EQ(number(empty, "PassScore"), 0);
    EXPECT_TRUE(flag(empty, "Passed"));
    EXPECT_EQ(number(empty, "PassPercent"), 0) << "the data's pass percent replaces the initial 80";

    Atom three = quizOver({ 1, 1, 1 }, "passpercent='80'");
    answer(0, true);
    answer(1, true);
    EXPECT_EQ(number(three, "Score"), 2);
    EXPECT_EQ(number(three, "MaxScore"), 3);
    // 2 of 3 is 66.666... percent, cut after two decimals and not rounded to 66.67. The pass score
    // keeps its fraction: 80 percent of 3 is 2.4.
    EXPECT_DOUBLE_EQ(number(three, "PercentScore"), 66.66);
    EXPECT_DOUBLE_EQ(number(three, "PassScore"), 2.4);
    EXPECT_FALSE(flag(three, "Passed"));
}

TEST_F(Quiz, APartialQuizCountsOnlyEvaluatedQuestionsOnce)
{
    Atom partial = quizOver({ 10, 40 }, "scoretype='partial'");
    // Questions enter a partial quiz's maximum when they are evaluated, so it starts at 0 and the
    // 40 points of the second question do not show up in this test.
    EXPECT_EQ(number(partial, "MaxScore"), 0);
    answer(0, false);
    EXPECT_EQ(number(partial, "MaxScore"), 10);
    // The same question is evaluated a second time: its 10 points stay counted once in the
    // maximum, and the score moves from 0 to 10.
    answer(0, true);
    EXPECT_EQ(number(partial, "MaxScore"), 10);
    EXPECT_EQ(number(partial, "Score"), 10) << "the second evaluation replaces the first";
}

TEST_F(Quiz, AStoredAnswerIsReportedToThePageTheClientAndTheOnlineResults)
{
    Atom tracked = quizOver({ 10 }, "lmstext='Final' passpercent='80'");
    Atom client = tinCan();
    onlineService();
    // The scoring element refers to the quiz by id and thereby makes it tracked, so it has to come
    // after the quiz and before the answer.
    Atom reference
        = scoring("<scoring type='quiz'><scorerefs><scoreref type='quiz' ref='qz' weight='1'/></scorerefs></scoring>");
    (void)reference;
    EXPECT_TRUE(flag(tracked, "m_bTracked"));
    // Takes away the messages of the set-up, so that the three counted below come from the one
    // answer.
    messages();
    answer(0, true);
    std::vector<Strings> sent = messages();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(sent[0].size(), 16u);
    EXPECT_EQ(sent[0][0], "QX_StoreQuestionResult");
    EXPECT_EQ(sent[0][1], "qz");
    // The last two parts are counters. The first of them is the quiz's own number of attempts,
    // which is 0 until the quiz is reset.
    EXPECT_EQ(sent[0][2], "scene1_s1_q1_0_0");
    // Index 7 is left out of the comparison, and the time at index 10 is checked by its length
    // alone, since its value changes from run to run.
    EXPECT_EQ((Strings { sent[0][3], sent[0][4], sent[0][5], sent[0][6], sent[0][8], sent[0][9] }),
        (Strings { "q1", "multiplechoice", "Yes", "Yes", "correct", "10" }));
    EXPECT_EQ(sent[0][10].size(), 8u) << "the time of day";
    EXPECT_EQ((Strings { sent[0][11], sent[0][12], sent[0][13], sent[0][14], sent[0][15] }),
        (Strings { "1", "1", "", "Final", "true" }));
    EXPECT_EQ(sent[1][0], "QX_UpdateStatus") << "the score reference follows";
    // After the quiz's id and text come the pass score (80 percent of 10 is 8), the pass percent,
    // the score and the score in percent.
    EXPECT_EQ(sent[2], (Strings { "QX_UpdateQuizResults", "qz", "Final", "8", "80", "10", "100" }));
    EXPECT_EQ(statementsSent(client), Strings { "answered http://c1/s1/q1" });
    // The history is kept by the question's absolute id, with dots, while the reported id joins
    // the same parts with underscores.
    EXPECT_EQ(number(get(get(tracked, "m_listAttempts"), "scene1.s1.q1"), "length"), 1);
}

TEST_F(Quiz, AnUntrackedQuizReportsButKeepsNothing)
{
    // No scoring element refers to this quiz, which is what leaves it untracked.
    Atom untracked = quizOver({ 10 });
    Atom client = tinCan();
    messages();
    answer(0, true);
    std::vector<Strings> sent = messages();
    // The status message between the two is absent, since no score reference follows this quiz.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][0], "QX_StoreQuestionResult");
    EXPECT_EQ(sent[0][15], "false");
    EXPECT_EQ(sent[1][0], "QX_UpdateQuizResults");
    EXPECT_EQ(statementsSent(client), Strings {});
    // The score still counts in the element although no interaction is listed. The status is pass
    // because the quiz has no pass percent.
    EXPECT_EQ(text(call(call(untracked, "GetZQXML"), "toXMLString")),
        "<quiz idRef=\"qz\" score=\"10\" possibleScore=\"10\" duration=\"0\" status=\"pass\">\n  "
        "<interactions/>\n</quiz>");
}

TEST_F(Quiz, SearchesSkipSkippableSlidesAndWrapAroundWithoutTheStart)
{
    Atom three = quizOver({ 1, 1, 1 });
    answer(0, true);
    answer(2, true);
    // A null start searches from the first slide. Slides s1 and s3 are answered, so s2 is the one
    // left.
    EXPECT_EQ(call(three, "GetNextUnansweredSlide", { mvmplus::nullObjectAtom, mvmplus::trueAtom }), slidesMade[1]);
    EXPECT_FALSE(flag(three, "AllQuestionsAnswered"));
    set(q(1), "m_bSkipEnabled", mvmplus::trueAtom);
    // The question on s2 may now be skipped, so both searches pass over it and the quiz counts as
    // fully answered without any attempt at it.
    EXPECT_EQ(
        call(three, "GetNextUnansweredSlide", { mvmplus::nullObjectAtom, mvmplus::trueAtom }), mvmplus::nullObjectAtom);
    EXPECT_EQ(call(three, "GetNextUnsubmittedSlide", { mvmplus::nullObjectAtom, mvmplus::trueAtom }),
        mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(three, "AllQuestionsAnswered"));

    // Viewed slides: which ones a scan from each start reaches first.
    set(q(1), "m_bSkipEnabled", mvmplus::falseAtom);
    markViewed(slidesMade[0], true);
    markViewed(slidesMade[2], true);
    // The second argument allows the search to wrap around.
    EXPECT_EQ(call(three, "GetNextViewedSlide", { slidesMade[2], mvmplus::trueAtom }), slidesMade[0])
        << "from the last slide the scan starts at the first";
    // Slides s1 and s3 are viewed. The start s1 is not a result itself, so the search moves on to
    // s3.
    EXPECT_EQ(call(three, "GetNextViewedSlide", { slidesMade[0], mvmplus::trueAtom }), slidesMade[2]);
    markViewed(slidesMade[0], false);
    // Now the start is the one viewed slide left. The wrapped search ends before it, so the result
    // is null and not s3 again.
    EXPECT_EQ(call(three, "GetNextViewedSlide", { slidesMade[2], mvmplus::trueAtom }), mvmplus::nullObjectAtom)
        << "every slide but the last is examined";
    // Without wrapping, the search covers the slides after the start, here s3 alone.
    EXPECT_EQ(call(three, "GetNextViewedSlide", { slidesMade[1], mvmplus::falseAtom }), slidesMade[2]);
    EXPECT_EQ(mvmplus::atomToInt32(call(three, "GetSlideIndex", { slidesMade[2] })), 2);
}

TEST_F(Quiz, SubmittingUnansweredQuestionsEvaluatesOnceAndReportsEveryTime)
{
    Atom two = quizOver({ 5, 5 });
    // The first question is answered beforehand, so that a stored attempt for it would show as a
    // count of 2.
    answer(0, true);
    messages();
    call(two, "EvalAllUnasweredInteractions");
    EXPECT_EQ(number(q(0), "AttemptCount"), 1) << "answered before: nothing stored";
    EXPECT_EQ(number(q(1), "AttemptCount"), 1);
    EXPECT_TRUE(flag(q(1), "Unanswered"));
    // One stored result for the second question and one report for the quiz; the first question
    // sends nothing.
    EXPECT_EQ(messageNames(), (Strings { "QX_StoreQuestionResult", "QX_UpdateQuizResults" }));
    // The second call finds no question left to store, yet the quiz's results are sent again.
    call(two, "EvalAllUnasweredInteractions");
    EXPECT_EQ(number(q(1), "AttemptCount"), 1);
    EXPECT_EQ(messageNames(), Strings { "QX_UpdateQuizResults" });
    // The first character says that the questions were submitted, the second that the quiz is
    // complete.
    EXPECT_EQ(text(call(two, "GetResumeData")), "10");
}

TEST_F(Quiz, CompletingTwiceNotifiesTheClientOnce)
{
    Atom qz = quizOver({ 1 });
    Atom client = tinCan();
    EXPECT_FALSE(flag(qz, "QuizComplete"));
    // The question is unanswered, but with a pass percent of 0 the score of 0 passes, so the
    // statement says passed. The second call finds the quiz complete and sends none.
    call(qz, "SetQuizComplete");
    call(qz, "SetQuizComplete");
    EXPECT_EQ(statementsSent(client), Strings { "passed http://c1/qz" });
    EXPECT_TRUE(flag(qz, "QuizComplete"));
    EXPECT_EQ(text(call(qz, "GetResumeData")), "01");
    call(qz, "EvalAllUnasweredInteractions");
    // Submitting sets the first flag and leaves the completion flag as it was.
    EXPECT_EQ(text(call(qz, "GetResumeData")), "11");
    Atom fresh = quiz("<quiz id='other'/>");
    EXPECT_EQ(text(call(fresh, "GetResumeData")), "00");
    call(fresh, "SetResumeData", { stringAtom("11") });
    EXPECT_EQ(text(call(fresh, "GetResumeData")), "11");
    // The string replaces both flags: the completion set by "11" is cleared by the shorter "1" and
    // not carried over.
    call(fresh, "SetResumeData", { stringAtom("1") });
    EXPECT_EQ(text(call(fresh, "GetResumeData")), "10") << "a missing flag is false";
}

TEST_F(Quiz, AResetKeepsTheAttemptHistoryAndAFullResetClearsIt)
{
    Atom qz = quizOver({ 10 });
    onlineService();
    // The quiz must be tracked for the history checked below to be kept.
    scoring("<scoring type='quiz'><scorerefs><scoreref type='quiz' ref='qz' weight='1'/></scorerefs></scoring>");
    answer(0, true);
    // Passing false counts a new attempt at the quiz and keeps the history. The score goes back to
    // 0, while the maximum is cleared and built up again.
    call(qz, "Reset", { mvmplus::falseAtom });
    EXPECT_EQ(number(qz, "Attempts"), 1);
    EXPECT_EQ(number(qz, "Score"), 0);
    EXPECT_EQ(number(qz, "MaxScore"), 10) << "the slides added their questions again";
    EXPECT_EQ(number(q(0), "AttemptCount"), 0);
    messages();
    answer(0, true);
    std::vector<Strings> sent = messages();
    ASSERT_FALSE(sent.empty());
    // The first counter is now 1, so the result sent after the reset has another id than the one
    // sent before it.
    EXPECT_EQ(sent[0][2], "scene1_s1_q1_1_0");
    EXPECT_EQ(number(get(get(qz, "m_listAttempts"), "scene1.s1.q1"), "length"), 2) << "the history stays";
    // Passing true also sets the quiz's attempt counter back to 0 and drops the history of its
    // questions.
    call(qz, "Reset", { mvmplus::trueAtom });
    EXPECT_EQ(number(qz, "Attempts"), 0);
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(get(qz, "m_listAttempts"), "scene1.s1.q1")));
}

TEST_F(Quiz, TheOnlineResultsHoldEachAnsweredAttempt)
{
    Atom qz = quizOver({ 10 }, "passpercent='50'", "fillin");
    onlineService();
    scoring("<scoring type='quiz'><scorerefs><scoreref type='quiz' ref='qz' weight='1'/></scorerefs></scoring>");
    // Two attempts without an answer are stored. The second argument marks an attempt as
    // unanswered, so the first has the status incomplete and the second unanswered.
    call(q(0), "StoreAttempt", { mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom });
    call(q(0), "StoreAttempt", { mvmplus::nullObjectAtom, mvmplus::trueAtom, mvmplus::falseAtom });
    EXPECT_EQ(text(call(call(qz, "GetZQXML"), "toXMLString")),
        "<quiz idRef=\"qz\" score=\"0\" possibleScore=\"10\" duration=\"0\" status=\"fail\">\n"
        "  <interactions>\n"
        "    <interaction idRef=\"scene1.s1.q1\" type=\"fillin\">\n"
        "      <attempt time=\"0\" final=\"false\" pointsAwarded=\"0\" result=\"incomplete\" sent=\"false\">\n"
        "        <answer/>\n"
        "      </attempt>\n"
        "    </interaction>\n"
        "  </interactions>\n"
        "</quiz>")
        << "the empty response is one empty answer; the unanswered attempt gives no element";
    // Both attempts are in the history, so the unanswered one is left out when the element is
    // written and not when the attempt is stored.
    Atom attempts = get(get(qz, "m_listAttempts"), "scene1.s1.q1");
    EXPECT_EQ(text(get(mvmplus::atomObject(attempts)->getUintProperty(1), "Status")), "unanswered");
    call(qz, "MarkAttemptsSent");
    // The mark is put on the stored attempt itself, so elements written later carry it.
    EXPECT_TRUE(flag(mvmplus::atomObject(attempts)->getUintProperty(0), "Sent"));

    set(qz, "m_bSurvey", mvmplus::trueAtom);
    Atom survey = call(qz, "GetZQXML");
    // What remains is idRef, duration and status.
    EXPECT_EQ(text(call(call(survey, "attributes"), "length")), "3") << "no score or possible score";
    EXPECT_EQ(text(get(survey, "@status")), "incomplete");
    call(qz, "SetQuizComplete");
    // A survey's status follows completion, not the pass percent: it was incomplete before this
    // call, whatever the score.
    EXPECT_EQ(text(get(call(qz, "GetZQXML"), "@status")), "complete");
}

// After the questions read their resume strings, the quiz adds up what they had and reports it;
// the course status follows without a message.
TEST_F(Quiz, OnResumeTheRestoredQuestionsCountAgain)
{
    Atom qz = quizOver({ 10, 5 }, "passpercent='80'");
    Atom course = scoring("<scoring type='quiz' passpercent='70' passstatus='pass' failstatus='fail'><scorerefs>"
                          "<scoreref type='quiz' ref='qz' weight='1'/></scorerefs></scoring>");
    // One attempt, answered, correct, with 10 points as score and last score and answer index 0.
    // Restoring a question does not change the quiz's sums; UpdateOnResume does that, so it has to
    // come after the strings of all the questions.
    call(q(0), "SetResumeData",
        { stringAtom("1010"
                     "0"
                     "1a"
                     "1a"
                     "10") });
    // Not submitted, but complete. The completion is what lets the course decide on a final status
    // below.
    call(qz, "SetResumeData", { stringAtom("01") });
    messages();
    call(qz, "UpdateOnResume");
    EXPECT_EQ(number(qz, "Score"), 10);
    // The second question had no attempt, so its 5 points are missing from the current maximum
    // while the full maximum has all 15.
    EXPECT_EQ(number(qz, "CurrentMaxScore"), 10);
    EXPECT_EQ(number(qz, "MaxScore"), 15);
    // The pass score is 80 percent of 15, which is 12, and 10 of 15 is 66.66 percent.
    EXPECT_EQ(messages(), (std::vector<Strings> { { "QX_UpdateQuizResults", "qz", "", "12", "80", "10", "66.66" } }));
    EXPECT_DOUBLE_EQ(number(course, "Score"), 66.66);
    EXPECT_EQ(text(get(course, "m_strStatus")), "fail") << "complete, below the pass mark";
}

// Submitting all questions stores an attempt for each, matched or not, and leaves the matched
// answer of the question alone; a question taken out of the quiz takes its points with it.
TEST_F(Quiz, SubmitAllStoresEveryQuestionAndARemovedQuestionTakesItsPoints)
{
    Atom qz = quizOver({ 10, 5 });
    // The first question has a response but no attempt yet; the second has neither.
    call(q(0), "AddChoiceResponse", { stringAtom("choices.c1") });
    // The listener is on the second slide, so the count below covers that question's evaluation
    // alone.
    Atom evaluated = record(slidesMade[1], "qx_interaction_Evaluated");
    messages();
    call(qz, "EvalAllInteractions");
    // Each question sends its own result followed by the quiz's results, instead of one report at
    // the end.
    EXPECT_EQ(messageNames(),
        (Strings {
            "QX_StoreQuestionResult", "QX_UpdateQuizResults", "QX_StoreQuestionResult", "QX_UpdateQuizResults" }));
    EXPECT_EQ(count(evaluated), 1u);
    EXPECT_EQ(text(get(q(0), "Status")), "correct");
    EXPECT_EQ(text(get(q(1), "Status")), "incorrect") << "the catch-all answer of the empty response";
    // The correct answer was found and its points stored, but submitting this way does not note
    // its index on the question.
    EXPECT_EQ(number(q(0), "m_nUserAnswerIndex"), -1);
    EXPECT_EQ(number(qz, "Score"), 10);
    EXPECT_EQ(number(qz, "CurrentMaxScore"), 15);

    // The question's 10 points leave the score and both maximums, which leaves 0 of 5.
    call(qz, "RemoveQuizInteraction", { q(0) });
    EXPECT_EQ(number(qz, "Score"), 0);
    EXPECT_EQ(number(qz, "MaxScore"), 5);
    EXPECT_EQ(number(qz, "CurrentMaxScore"), 5);
    // A second removal must not subtract the 10 points again, which would bring the maximum below
    // 0.
    call(qz, "RemoveQuizInteraction", { q(0) });
    EXPECT_EQ(number(qz, "MaxScore"), 5) << "a question not in the quiz changes nothing";
}

// The jump to the next viewed slide goes to the fallback when none follows the current one.
TEST_F(Quiz, TheNextViewedJumpFallsBackToTheGivenSlide)
{
    Atom qz = quizOver({ 1, 1, 1 });
    markViewed(slidesMade[0], true);
    auto jumpTarget = [&](Atom current, Atom fallback) {
        // Earlier trace lines are dropped first, because the jumps are read from the trace. A call
        // without a jump gives "none", which matches no slide id.
        traces();
        call(qz, "GotoNextViewedSlide", { current, fallback });
        Strings jumps = jumpsAskedFor();
        return jumps.empty() ? std::string("none") : jumps.front();
    };
    EXPECT_EQ(jumpTarget(slidesMade[1], slidesMade[2]), text(get(slidesMade[2], "AbsoluteId")))
        << "no wrap-around: the first slide is not reached from the second";
    markViewed(slidesMade[2], true);
    // The viewed s3 follows s1, so it is taken and the fallback s2 is not used.
    EXPECT_EQ(jumpTarget(slidesMade[0], slidesMade[1]), text(get(slidesMade[2], "AbsoluteId")));
    // With no current slide the first slide is examined too, whereas a given current slide is
    // itself left out.
    EXPECT_EQ(jumpTarget(mvmplus::nullObjectAtom, slidesMade[1]), text(get(slidesMade[0], "AbsoluteId")))
        << "without a current slide the search starts from the first";
}

// The answer children of an attempt element follow the question's kind; values are escaped.
TEST_F(Quiz, AnAttemptWritesItsAnswersByKind)
{
    // The answers are written without the line breaks of the real output; blanks are removed from
    // both sides before they are compared. In the matching case the parts go in twos, statement
    // then choice, so the lone "Second" gets an empty choice. An empty response still gives one
    // answer, and a trailing separator gives an empty last one.
    struct Case {
        const char* type;
        const char* response;
        const char* answers;
    } cases[] = {
        { "matching", "First|#|Two|#|Second",
            "<answer statementid=\"First\" choiceid=\"Two\"/><answer statementid=\"Second\" choiceid=\"\"/>" },
        { "multipleresponse", "One|#|a\"<&b", "<answer choiceid=\"One\"/><answer choiceid=\"a&quot;&lt;&amp;b\"/>" },
        { "multiplechoice", "", "<answer choiceid=\"\"/>" },
        { "essay", "x<y|#|", "<answer>x&lt;y</answer><answer/>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // This local q hides the fixture's q(slide) within the loop. The question needs no slide
        // of a quiz here.
        Atom q = question(std::string("<interaction id='q' type='") + c.type + "'/>");
        // Storing an attempt without an answer gives the question the status incomplete and 0
        // points, which the attempt made below takes over.
        call(q, "StoreAttempt", { mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom });
        set(q, "m_strUserResponse", stringAtom(c.response));
        // The attempt takes the response text when it is made. The text is changed right after, so
        // an attempt that read it from the question later would write "changed".
        Atom attempt = makeCourse(N::qxInteractionAttempt, { q, num(1500) });
        set(q, "m_strUserResponse", stringAtom("changed"));
        // The argument decides the final attribute for this one element; the call below passes
        // false on the same attempt.
        Atom element = call(attempt, "GetZQXML", { mvmplus::trueAtom });
        EXPECT_EQ(text(get(element, "@final")), "true");
        EXPECT_EQ(text(get(element, "@sent")), "false");
        set(attempt, "Sent", mvmplus::trueAtom);
        std::string xml = text(call(call(attempt, "GetZQXML", { mvmplus::falseAtom }), "toXMLString"));
        std::string head
            = "<attempt time=\"1500\" final=\"false\" pointsAwarded=\"0\" result=\"incomplete\" sent=\"true\">";
        // The head is compared exactly, with its blanks. Asserting it first makes sure that the
        // rest cut off below is the answers alone.
        ASSERT_EQ(xml.substr(0, head.size()), head);
        std::string body;
        // toXMLString indents its children, so line breaks and blanks are dropped. This also joins
        // tag and attribute names, which does no harm because the expected text is treated alike.
        for (char ch : xml.substr(head.size()))
            if (ch != '\n' && ch != ' ')
                body += ch;
        std::string expected;
        for (char ch : std::string(c.answers))
            if (ch != ' ')
                expected += ch;
        EXPECT_EQ(body, expected + "</attempt>");
    }
}

TEST_F(Quiz, AggregatesSumTheirMembersAndHonourMustPass)
{
    // This member needs 80 percent to pass and starts at 0 of 10, so it has not passed until its
    // question is answered.
    Atom a = quizOver({ 10 }, "passpercent='80'", "multiplechoice", "a");
    // The second member has no slides; its 10 of 10 points are written straight into its fields.
    Atom b = quiz("<quiz id='b'/>");
    set(b, "m_nMaxScore", num(10));
    set(b, "m_nScore", num(10));
    // Of the four references two can be used. One names no quiz and one names the quiz itself,
    // which would make its sums include themselves.
    Atom all = quiz("<quiz id='all' passpercent='50'><quizrefs><quizref id='a' mustpass='true'/><quizref id='b'/>"
                    "<quizref id='missing'/><quizref id='all'/></quizrefs></quiz>");
    traces();
    // Linking looks the members up by id, so it comes after all of them have been made.
    call(all, "LinkQuizzes");
    EXPECT_EQ(number(all, "MaxScore"), 20);
    // 10 of 20 reaches the 50 percent asked for, so the must-pass member is the one thing that
    // keeps the quiz from passing.
    EXPECT_EQ(number(all, "Score"), 10);
    EXPECT_FALSE(flag(all, "Passed")) << "the must-pass member has not passed";
    // Answering a question of the member is enough. The aggregate follows without being linked
    // again.
    answer(0, true);
    EXPECT_TRUE(flag(all, "Passed"));
    EXPECT_EQ(texts(call(all, "GetQuizReferences")), (Strings { "a", "b" }));
    Strings lines = traces();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: QUIZ NOT FOUND: missing"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: The quiz \"all\" includes itself"), lines.end());
    // The member knows the quiz that includes it, once, although references were read for four
    // entries.
    EXPECT_EQ(number(get(a, "m_arrQuizLinks"), "length"), 1);
}

// A quiz over a question-bank draw: the drawn slides take the draw's place in the play order, and
// in review mode the slides marked to skip are passed over.
TEST_F(Quiz, ADrawsSlidesStandInItsPlaceAndReviewModeSkipsMarkedSlides)
{
    // The bank has to be in the course's content before the scene is made, because the scene's
    // draw takes its slides from there.
    std::string bank = "<content><slidebank><slides>";
    for (int i = 0; i < 3; ++i)
        bank += "<slide id='b" + std::to_string(i) + "'/>";
    set(handler, "m_dataContent", data(N::qdContent, bank + "</slides></slidebank></content>"));
    Atom sc = makeCourse(N::qxScene,
        { handler,
            data(N::qdScene,
                "<scene id='sc'><slidedraws><slidedraw id='d'><sliderefs><slideref id='b0'/><slideref id='b1' "
                "skipreview='true'/><slideref id='b2'/></sliderefs></slidedraw></slidedraws></scene>") });
    Atom draw = mvmplus::atomObject(get(sc, "m_arrSlideDraws"))->getUintProperty(0);
    Atom before = questionSlide("s1", trackedQuestion("q1", 1));
    // The draw is referred to like a slide, by its absolute id, and stands for the slides it has
    // drawn.
    Atom qz = quiz("<quiz id='qz'><sliderefs><slideref id='scene1.s1'/><slideref id='" + text(get(draw, "AbsoluteId"))
        + "'/></sliderefs></quiz>");
    Strings order = texts(get(qz, "m_arrSlideOrder"));
    // One slide of the scene and the three drawn ones; the reference to the draw itself takes no
    // place.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], text(get(before, "AbsoluteId")));
    Atom slides = get(draw, "m_arrSlides");
    std::vector<Atom> drawn;
    for (uint32_t i = 0; i < 3; ++i) {
        drawn.push_back(mvmplus::atomObject(slides)->getUintProperty(i));
        EXPECT_EQ(order[i + 1], text(get(drawn[i], "AbsoluteId")));
        markViewed(drawn[i], true);
    }
    // The start slide is not marked as viewed, which does not matter because the search begins
    // after it.
    Atom viewedAfterFirst = call(qz, "GetNextViewedSlide", { before, mvmplus::falseAtom });
    set(draw, "ReviewMode", mvmplus::trueAtom);
    Atom reviewAfterFirst = call(qz, "GetNextViewedSlide", { drawn[0], mvmplus::falseAtom });
    EXPECT_EQ(viewedAfterFirst, drawn[0]);
    // The check that follows relies on b1 being the second slide drawn, so the test stops here if
    // it is not.
    ASSERT_TRUE(flag(drawn[1], "SkipReview"));
    EXPECT_EQ(reviewAfterFirst, drawn[2]) << "the slide marked to skip in review is passed over";
    set(draw, "ReviewMode", mvmplus::falseAtom);
    // The mark on the slide has an effect in review mode alone: with the mode off, the same search
    // reaches it again.
    EXPECT_EQ(call(qz, "GetNextViewedSlide", { drawn[0], mvmplus::falseAtom }), drawn[1]);

    // The jumps go to the slide found, in the current window (of which the test's course has none).
    traces();
    // The drawn slides have no questions, so the slide of the scene is the one that can be
    // unanswered.
    call(qz, "GotoNextUnansweredSlide");
    EXPECT_EQ(jumpsAskedFor(), (Strings { text(get(before, "AbsoluteId")) }));

    // A new draw announces itself, and the order is made again with the slides drawn now.
    Atom oldOrder = get(qz, "m_arrSlideOrder");
    // The quiz is not called here. It hears of the new draw and puts a new array in place, so an
    // order fetched earlier does not change with it.
    call(draw, "ResetDraw");
    Atom newOrder = get(qz, "m_arrSlideOrder");
    EXPECT_NE(newOrder, oldOrder);
    // The slides collected in drawn belong to the former draw, so the expected ids are gathered
    // from the new ones.
    Atom redrawn = get(draw, "m_arrSlides");
    ASSERT_EQ(mvmplus::atomToUint32(get(redrawn, "length")), 3u);
    EXPECT_NE(mvmplus::atomObject(redrawn)->getUintProperty(0), drawn[0]) << "new slide objects";
    Strings expected { text(get(before, "AbsoluteId")) };
    for (uint32_t i = 0; i < 3; ++i)
        expected.push_back(text(get(mvmplus::atomObject(redrawn)->getUintProperty(i), "AbsoluteId")));
    EXPECT_EQ(texts(newOrder), expected);

    // Submitting refreshes the resume text of the scene that holds the draw.
    set(handler, "m_arrSceneResumeData", array({}));
    // The resume array was emptied just before, so an entry at the scene's index can come from
    // this call alone.
    call(qz, "EvalAllInteractions");
    std::string index = text(get(sc, "Index"));
    EXPECT_FALSE(mvmplus::atomIsNullOrUndefined(get(get(handler, "m_arrSceneResumeData"), index.c_str())));
}

} // namespace
} // namespace tapestry::test
