#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A question's resume string and the strings of its response parts, without the VM. Numbers are
// base-64 digits, texts length-prefixed chunks (courseplayer/triggers/ResumeText.h). Reading is
// strict: a string cut short, a count of responses larger than the chunks that follow, an index
// naming no choice, statement or answer of the definition, or a character outside the alphabet
// where a digit belongs is refused as a whole, so a question never takes half a state. A status
// character without a meaning is no such fault: the question keeps its status.
namespace tapestry::quiz {

// The widest count the two-digit fields hold.
inline constexpr int32_t kResumeCountLimit = 4095;

struct ResponseState {
    bool pair = false;
    bool valid = false;
    std::u16string choice;
    std::u16string statement;
};

// The ids of the definition's choices and statements, and the number of its answers.
struct QuestionLists {
    std::vector<std::u16string> choices;
    std::vector<std::u16string> statements;
    std::vector<std::u16string> answers;
};

struct QuestionState {
    int32_t attempts = 0;
    bool answered = false;
    bool unanswered = false;
    std::vector<ResponseState> responses; // kept only without attempts
    std::u16string status; // with attempts; empty keeps the question's own
    bool statusKnown = false;
    int32_t points = 0;
    int32_t lastPoints = 0;
    int32_t answerIndex = -1;
};

// The status codes: "0" correct, "1" incomplete, "2" incorrect, "3" neutral; any other status is
// written as "4" and the status text in a chunk, so the string still reads back.
std::u16string writeResponse(const ResponseState& response, const QuestionLists& lists);
std::optional<ResponseState> readResponse(std::u16string_view text, const QuestionLists& lists);
std::u16string writeQuestion(const QuestionState& state, const QuestionLists& lists);
std::optional<QuestionState> readQuestion(std::u16string_view text, const QuestionLists& lists);

} // namespace tapestry::quiz
