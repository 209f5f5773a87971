// The course scoring: the weighted score of its references, the status with must-pass references,
// the three scoring types and the status message.

#include "tests/courseplayer/quiz/QuizTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;

// Quizzes here have no questions; their results are written straight into their fields. That does
// not reach a scoring by itself, so the tests call `UpdateScore` on each reference. Quizzes must
// be made before the scoring, which looks its references up while it is being set up.
class Scoring : public QuizTest {
protected:
    // A complete quiz of this score out of 100.
    Atom quizAt(const std::string& id, double score, const std::string& attributes = "")
    {
        Atom made = quiz("<quiz id='" + id + "' " + attributes + "/>");
        set(made, "m_nMaxScore", num(100));
        set(made, "m_nScore", num(score));
        set(made, "m_bCompleted", mvmplus::trueAtom);
        return made;
    }
    // Goes through the `ZQStatus` property, which answers for the present state; `m_strStatus`
    // holds the status stored by the last update.
    std::string status(Atom scoring) { return text(get(scoring, "ZQStatus")); }
};

TEST_F(Scoring, QuizReferencesAreWeighedAndTheStatusFollowsThePassPercent)
{
    Atom a = quizAt("a", 100);
    // The returned atom is not needed, because the scoring finds the quiz by its id.
    quizAt("b", 60);
    Atom course = scoring("<scoring type='quiz' passpercent='70' passstatus='passed' failstatus='failed'><scorerefs>"
                          "<scoreref type='quiz' ref='a' weight='1'/><scoreref type='quiz' ref='b' weight='3'/>"
                          "</scorerefs></scoring>");
    EXPECT_TRUE(flag(a, "m_bTracked"));
    // The second argument makes the update silent, so the scores are taken over without a status
    // message to the page.
    for (uint32_t i = 0; i < 2; ++i)
        call(call(course, "GetScoreRefAt", { num(i) }), "UpdateScore", { mvmplus::nullObjectAtom, mvmplus::trueAtom });
    // (100 * 1 + 60 * 3) / 4 = 70, exactly the pass percent, so this also checks that reaching the
    // limit is enough to pass.
    EXPECT_EQ(number(course, "Score"), 70);
    EXPECT_EQ(status(course), "passed");

    set(a, "m_nMaxScore", num(100000));
    set(a, "m_nScore", num(99996));
    // Quiz a is now at 99.996 percent, giving (99.996 + 180) / 4 = 69.999. Rounding to two
    // decimals would make that 70 and pass the course; cutting it to 69.99 keeps it below the
    // limit.
    call(call(course, "GetScoreRefAt", { num(0) }), "UpdateScore", { mvmplus::nullObjectAtom, mvmplus::trueAtom });
    EXPECT_DOUBLE_EQ(number(course, "Score"), 69.99) << "69.999 truncated";
    EXPECT_EQ(status(course), "failed");

    set(a, "m_bCompleted", mvmplus::falseAtom);
    // No update is called after the flag changes: completion is looked at when the status is read,
    // and it takes precedence over passed or failed.
    EXPECT_EQ(status(course), "incomplete") << "a referenced quiz not complete";
    EXPECT_FALSE(mvmplus::atomToBoolean(call(course, "IsCourseComplete")));
}

TEST_F(Scoring, AMustPassQuizThatFailedFailsTheCourse)
{
    quizAt("a", 50, "passpercent='80'");
    quizAt("b", 100);
    Atom course = scoring("<scoring type='quiz' passpercent='50' passstatus='passed' failstatus='failed'><scorerefs>"
                          "<scoreref type='quiz' ref='a' weight='1' mustpass='true'/><scoreref type='quiz' ref='b' "
                          "weight='9'/></scorerefs></scoring>");
    for (uint32_t i = 0; i < 2; ++i)
        call(call(course, "GetScoreRefAt", { num(i) }), "UpdateScore", { mvmplus::nullObjectAtom, mvmplus::trueAtom });
    // (50 * 1 + 100 * 9) / 10 = 95, far above the course's 50. The course still fails, because
    // quiz a has 50 against its own pass percent of 80 and is marked `mustpass`.
    EXPECT_EQ(number(course, "Score"), 95);
    EXPECT_EQ(status(course), "failed");
}

TEST_F(Scoring, VariableReferencesScoreTheirValue)
{
    Atom course = courseWithVariables("<v name='done' type='boolean' value='true'/><v name='points' type='number' "
                                      "value='150'/>");
    // `this->` is required, as the local variable of the same name hides the method from its own
    // initializer on. The controller is passed as owner so that the references find its variables.
    Atom scoring = this->scoring("<scoring type='quiz' passpercent='50' passstatus='pass' "
                                 "failstatus='fail'><scorerefs><scoreref type='variable' ref='done' weight='2' "
                                 "maxvalue='100'/><scoreref type='variable' ref='points' weight='1' maxvalue='100'/>"
                                 "</scorerefs></scoring>",
        course);
    Atom flagRef = call(scoring, "GetScoreRefAt", { num(0) });
    Atom pointsRef = call(scoring, "GetScoreRefAt", { num(1) });
    // A true boolean scores the full `maxvalue`: 100 * 2 = 200.
    EXPECT_EQ(number(flagRef, "WeightedScore"), 200);
    EXPECT_EQ(number(pointsRef, "WeightedScore"), 150) << "not capped at set-up";
    call(pointsRef, "UpdateScore", { mvmplus::nullObjectAtom, mvmplus::trueAtom });
    EXPECT_EQ(number(pointsRef, "WeightedScore"), 100) << "capped once updated";
    set(call(course, "GetVariable", { stringAtom("points"), mvmplus::trueAtom }), "Value", num(42.7));
    // Resetting reads the variable again instead of clearing the score, so 42.7 replaces the
    // capped 100 and is cut to 42.
    call(pointsRef, "Reset");
    EXPECT_EQ(number(pointsRef, "WeightedScore"), 42) << "a reset truncates";
    Atom done = call(course, "GetVariable", { stringAtom("done"), mvmplus::trueAtom });
    set(done, "Value", mvmplus::falseAtom);
    // The reference itself is not called here; the variable's notification has to reach it.
    call(done, "NotifyValueChanged");
    EXPECT_EQ(number(flagRef, "WeightedScore"), 0) << "the variable's change updates the reference";
    // (0 * 2 + 42 * 1) / 3 = 14.
    EXPECT_EQ(status(scoring), "fail") << "no quiz reference: complete, and 14 of 100 fails 50";
}

TEST_F(Scoring, MissingReferencesScoreNothingAndDoNotHoldUpCompletion)
{
    // Drops the traces logged so far, so that the comparison below sees only those of the
    // scoring's set-up.
    traces();
    Atom course = scoring("<scoring type='quiz' passstatus='ok'><scorerefs><scoreref type='quiz' ref='gone' "
                          "weight='1'/><scoreref type='variable' ref='nothing' weight='1'/></scorerefs></scoring>");
    // Each missing reference logs two errors, one from the lookup and one from the reference
    // itself, in the order of the `scoreref` elements.
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The object 'gone' does not exist in this scope: _player : qxObject::GetObjectByReference",
            "ERROR: The score reference names no quiz: gone",
            "ERROR: The variable 'nothing' does not exist in this scope: _player - qxObject::GetVariable",
            "ERROR: The score reference names no variable: nothing" }));
    EXPECT_EQ(number(course, "Score"), 0);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(course, "IsCourseComplete")));
    // The scoring names no `passpercent`, so a score of 0 still gets the pass status.
    EXPECT_EQ(status(course), "ok");
}

TEST_F(Scoring, StatusMessagesOnlyWhenNotSilentAndNeverForViewScoring)
{
    quizAt("a", 100);
    Atom course = scoring("<scoring type='quiz' passpercent='70' passstatus='pass' failstatus='fail'><scorerefs>"
                          "<scoreref type='quiz' ref='a' weight='1'/>"
                          "</scorerefs></scoring>");
    // Empties the record, so messages sent while the quiz and the scoring were made do not count.
    messages();
    // Silent only means that the page is not told: the status is still worked out and stored, as
    // `m_strStatus` shows.
    call(course, "UpdateStatus", { mvmplus::trueAtom });
    EXPECT_EQ(messages(), std::vector<Strings> {});
    EXPECT_EQ(text(get(course, "m_strStatus")), "fail") << "the score was not updated yet";
    call(call(course, "GetScoreRefAt", { num(0) }), "UpdateScore", { mvmplus::nullObjectAtom, mvmplus::falseAtom });
    // One update sends exactly one message. It starts with the new status and ends with the pass
    // percent and the scoring type; numbers arrive as text.
    EXPECT_EQ(messages(), (std::vector<Strings> { { "QX_UpdateStatus", "pass", "100", "0", "100", "70", "quiz" } }));

    Atom view = scoring("<scoring type='view' viewthreshold='3'><scorerefs><scoreref type='quiz' ref='a'/></scorerefs>"
                        "</scoring>");
    // Passing false would let a quiz scoring send its status, so the empty record shows that the
    // view type itself keeps quiet.
    call(view, "UpdateStatus", { mvmplus::falseAtom });
    call(view, "ResetScore");
    EXPECT_EQ(messages(), std::vector<Strings> {});
    EXPECT_EQ(number(view, "Score"), 0);
    // The `scoreref` in the XML is not taken up by a view scoring, so the completed quiz a adds
    // neither score nor completion.
    EXPECT_EQ(number(view, "ScoreRefCount"), 0);
    EXPECT_EQ(status(view), "incomplete");
    EXPECT_EQ(number(view, "ViewThreshold"), 3);

    Atom survey = scoring("<scoring type='survey' passstatus='done'><scorerefs><scoreref type='quiz' ref='a'/>"
                          "</scorerefs></scoring>");
    // Quiz a is complete, which is enough for the survey's pass status here without any
    // `UpdateScore` call.
    EXPECT_EQ(status(survey), "done");
}

} // namespace
} // namespace tapestry::test
