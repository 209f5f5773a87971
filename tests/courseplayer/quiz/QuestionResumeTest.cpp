// A question's resume string written and read back, and the strings it refuses.

#include "courseplayer/quiz/QuestionResume.h"
#include "tests/courseplayer/quiz/QuizTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;

// The lists fix the bounds of the indexes in the resume strings below: choices 0 and 1, statement
// 0, answers 0 and 1. Adding or reordering entries changes the expected strings. The '%' is the
// place of the question type.
const char* const kQuestion = "<interaction id='q' type='%' maxpoints='10'><choices><choice id='c1' lmstext='One'/>"
                              "<choice id='c2' lmstext='Two'/></choices><statements><statement id='s1' "
                              "lmstext='First'/></statements><answers><answer id='right' points='10' "
                              "status='correct'><evaluate><equals choiceid='choices.c1'/></evaluate></answer>"
                              "<answer id='wrong' status='incorrect'><evaluate><other/></evaluate></answer>"
                              "</answers></interaction>";

class QuestionResume : public QuizTest {
protected:
    Atom make(const char* type = "multiplechoice")
    {
        std::string xml = kQuestion;
        // The text must hold its '%' in the type attribute and nowhere before it, since the first
        // one found is replaced. Without one, find returns npos and replace throws.
        xml.replace(xml.find('%'), 1, type);
        return question(xml);
    }
    std::string resume(Atom q) { return text(call(q, "GetResumeData")); }
    void restore(Atom q, const std::string& value) { call(q, "SetResumeData", { stringAtom(value.c_str()) }); }
};

TEST_F(QuestionResume, FreshAndAnsweredQuestionsWriteTheirState)
{
    Atom q = make();
    // Two characters of attempt count, two flags and two characters of response count. Counts put
    // the low digit first, so 1 is "10" and 2 is "20".
    EXPECT_EQ(resume(q), "000000");
    call(q, "AddChoiceResponse", { stringAtom("choices.c1") });
    call(q, "StoreAttempt", { call(q, "GetCorrectAnswer"), mvmplus::falseAtom, mvmplus::falseAtom });
    set(q, "m_bAnswered", mvmplus::trueAtom);
    set(q, "m_nUserAnswerIndex", num(0));
    // An answered question writes its result where the response list would stand: a status
    // character, the score, the last score and the answer index. Each number follows its own digit
    // count, so "1a" is one digit of value 10 and the closing "10" is answer index 0.
    EXPECT_EQ(resume(q), std::string("10") + "1" + "0" + "0" + "1a" + "1a" + "10");

    Atom back = make();
    restore(back, resume(q));
    EXPECT_EQ(number(back, "AttemptCount"), 1);
    EXPECT_EQ(number(back, "Score"), 10);
    EXPECT_EQ(number(back, "LastScore"), 10);
    EXPECT_EQ(text(get(back, "Status")), "correct");
    EXPECT_EQ(text(get(back, "UserAnswerId")), "right");
    EXPECT_TRUE(flag(back, "Answered"));

    set(q, "m_nUserAnswerIndex", num(-1));
    std::string none = resume(q);
    // The digit $ is the highest one, 63, and as a single digit of the answer index it reads back
    // as -1, which gives an empty answer id.
    EXPECT_EQ(none.substr(none.size() - 2), "1$");
    restore(back, none);
    EXPECT_EQ(number(back, "m_nUserAnswerIndex"), -1);
    EXPECT_EQ(text(get(back, "UserAnswerId")), "");

    set(q, "m_strStatus", stringAtom("partly"));
    restore(back, resume(q));
    EXPECT_EQ(text(get(back, "Status")), "partly") << "a status without a code still reads back";
    // Two attempts, answered, status character 9, score 4, last score 10 and answer index -1.
    restore(back,
        "2010"
        "9"
        "14"
        "1a"
        "1$");
    EXPECT_EQ(text(get(back, "Status")), "partly") << "a status character without meaning keeps the status";
    EXPECT_EQ(number(back, "Score"), 4);
    EXPECT_EQ(number(back, "AttemptCount"), 2);
}

TEST_F(QuestionResume, ResponsesKeepTheirFormsAndReadBack)
{
    Atom q = make("fillin");
    call(q, "AddChoiceResponse", { stringAtom("abc") });
    call(q, "AddChoiceResponse", { stringAtom("choices.c2") });
    call(q, "AddChoiceResponse", { stringAtom("choices.c2.x") });
    call(q, "AddChoiceResponse", { stringAtom("") });
    call(q, "AddPairResponse", { stringAtom("choices.c1"), stringAtom("statements.s1") });
    std::string longText(70, 'x');
    call(q, "AddChoiceResponse", { stringAtom(longText.c_str()) });
    // After the count of 6, each response is led by its length in characters. "2010" is the valid
    // flag (2), the index form (0) and index 1, which is c2; "213abc" is a valid text of 3
    // characters. A longer length is "~", its digit count and its digits: "~261" is 6 + 64 = 70
    // for the text, and "~2c1" is 12 + 64 = 76 for the whole response.
    EXPECT_EQ(resume(q),
        "0000"
        "60"
        "6"
        "213abc"
        "4"
        "2010"
        "f"
        "21cchoices.c2.x"
        "1"
        "0"
        "7"
        "3000000"
        "~2"
        "c1"
        "21~261"
            + longText);

    Atom back = make("fillin");
    restore(back, resume(q));
    Atom list = get(back, "m_arrUserResponse");
    ASSERT_EQ(number(list, "length"), 6);
    Strings parts;
    for (uint32_t i = 0; i < 6; ++i) {
        Atom part = mvmplus::atomObject(list)->getUintProperty(i);
        // The "!" marks a response whose valid flag is off. Such a response is written as a lone
        // 0, so both of its parts read back empty.
        parts.push_back(
            text(get(part, "Choice")) + "/" + text(get(part, "Statement")) + (flag(part, "m_bValid") ? "" : "!"));
    }
    EXPECT_EQ(
        parts, (Strings { "abc/", "choices.c2/", "choices.c2.x/", "/!", "choices.c1/statements.s1", longText + "/" }));
}

// A refused string leaves the question as it was: fresh here.
TEST_F(QuestionResume, MalformedStringsAreRefusedWhole)
{
    // The third character decides what is read next: after 0 comes a response count, after 1 a
    // status with its numbers. An entry must keep that lead to reach the part it is about.
    const char* refused[] = {
        "00", // cut inside the flags
        "00000", // cut inside the count
        "0000"
        "20"
        "22abc", // a count of two with one response
        "0000"
        "10"
        "4", // a chunk cut short
        "0000"
        "10"
        "30"
        "0"
        "9", // a choice index past the list
        "0000"
        "10"
        "32"
        "0", // a cut index
        "10100"
        "1a"
        "1a"
        "12", // answer index 2 of two answers
        "10100"
        "1a"
        "1a", // no answer index
        "10109", // a status character without meaning, then nothing
        "0000"
        "00"
        "x", // trailing characters
        "0000"
        "1!"
        "2", // a count that is no number
    };
    for (const char* value : refused) {
        SCOPED_TRACE(value);
        Atom q = make();
        // With one response in place, a refusal can be told from a string that replaced the list
        // by an empty one.
        call(q, "AddChoiceResponse", { stringAtom("choices.c1") });
        traces();
        restore(q, value);
        EXPECT_EQ(traces(), Strings { "ERROR: Invalid resume data for the interaction \"q\"" });
        EXPECT_EQ(number(q, "AttemptCount"), 0);
        EXPECT_FALSE(flag(q, "Answered"));
        EXPECT_EQ(number(get(q, "m_arrUserResponse"), "length"), 1) << "the response stays";
    }
    Atom q = make();
    restore(q, "");
    EXPECT_EQ(traces(), Strings {}) << "the empty string changes nothing and says nothing";
}

// The flags digit is read for its two low bits, and a value's form is the index form only for "0".
TEST(QuestionResumeText, APartReadsTheFlagBitsAndEveryOtherFormAsText)
{
    using namespace tapestry::quiz;
    QuestionLists lists { { u"c1", u"c2" }, { u"s1" }, {} };
    // Flags 7 holds the bits 1 for a pair and 2 for valid; the remaining 4 is ignored. "010" is
    // index 1, and "22ab" is a text of two characters.
    std::optional<ResponseState> part = readResponse(u"7"
                                                     u"010"
                                                     u"2"
                                                     u"2ab",
        lists);
    ASSERT_TRUE(part.has_value());
    EXPECT_TRUE(part->pair);
    EXPECT_TRUE(part->valid);
    EXPECT_EQ(part->choice, u"choices.c2");
    EXPECT_EQ(part->statement, u"ab");
    // Writing brings the part to its usual form: flags 7 become 3 and the text form 2 becomes 1.
    EXPECT_EQ(writeResponse(*part, lists),
        u"3010"
        u"12ab");
    EXPECT_FALSE(readResponse(u"~", lists).has_value()) << "a flags character that is no digit";
}

TEST(QuestionResumeText, CountsAboveTheTwoDigitsAreCapped)
{
    using namespace tapestry::quiz;
    QuestionLists lists;
    // The letter comes from i % 26 and the number of x's from i / 26, so no id repeats: 0 gives
    // "cax" and 26 gives "caxx". A repeated id could be found at a lower index.
    for (int i = 0; i < 5000; ++i)
        lists.choices.push_back(
            u"c" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + std::u16string(i / 26 + 1, u'x'));
    QuestionState state;
    state.attempts = 9000;
    state.status = u"correct";
    std::u16string written = writeQuestion(state, lists);
    // Two digits of base 64 end at 64 * 64 - 1 = 4095, written as "$$".
    EXPECT_EQ(written.substr(0, 2), u"$$");
    ASSERT_TRUE(readQuestion(written, lists).has_value());
    EXPECT_EQ(readQuestion(written, lists)->attempts, 4095);

    state.attempts = 0;
    // Both limits are passed at once: 4100 responses exceed the count, and index 4500 exceeds what
    // the index form can hold.
    state.responses.assign(4100, ResponseState { false, true, u"choices." + lists.choices[4500], u"" });
    std::optional<QuestionState> back = readQuestion(writeQuestion(state, lists), lists);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->responses.size(), 4095u);
    EXPECT_EQ(back->responses[0].choice, u"choices." + lists.choices[4500]) << "an index past the two digits is text";
}

} // namespace
} // namespace tapestry::test
