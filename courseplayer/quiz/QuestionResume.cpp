// A question's resume string: attempts, the answered and unanswered flags, then either the
// response parts (no attempt yet) or the result of the last attempt.

#include "courseplayer/quiz/QuestionResume.h"

#include "courseplayer/triggers/ResumeText.h"

#include <algorithm>

namespace tapestry::quiz {

namespace {

using triggers::createChunk;
using triggers::readChunk;
using triggers::signedDigits;
using triggers::signedValue;
using triggers::unsignedDigits;
using triggers::unsignedValue;
using triggers::valueOfDigit;

// The position in this table is the code that goes into the string, so reordering the entries
// would change the meaning of strings already saved. Code 4 marks a status given as text, so a
// fifth entry would collide with it in writeQuestion and readQuestion.
const char16_t* const kStatuses[] = { u"correct", u"incomplete", u"incorrect", u"neutral" };

// The character 0 is tested by itself because its value is 0, the same result that marks a
// character outside the alphabet.
bool isDigit(char16_t c) { return c == u'0' || valueOfDigit(c) != 0; }
// An empty text passes, so a caller that needs at least one digit must check for that itself, as
// signedChunk does.
bool allDigits(std::u16string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return isDigit(c); });
}

// A reader over the string that fails once anything is missing or malformed.
struct Reader {
    // A view into the caller's text, which must outlive the Reader and the views that take
    // returns.
    std::u16string_view rest;
    // Once false it stays false, and every later read returns an empty or zero value without
    // moving on. Callers can therefore chain several reads and test ok once at the end.
    bool ok = true;

    std::u16string_view take(size_t count)
    {
        if (!ok || rest.size() < count) {
            ok = false;
            return {};
        }
        std::u16string_view out = rest.substr(0, count);
        rest.remove_prefix(count);
        return out;
    }
    int32_t digits(size_t count)
    {
        std::u16string_view d = take(count);
        if (!ok || !allDigits(d)) {
            ok = false;
            return 0;
        }
        return unsignedValue(d);
    }
    std::u16string chunk()
    {
        if (!ok || rest.empty()) {
            ok = false;
            return {};
        }
        // The size is tested before rest[1] is touched. These two checks turn away a malformed
        // start before readChunk sees it.
        if (rest[0] == u'~' && (rest.size() < 2 || rest[1] < u'0' || rest[1] > u'9')) {
            ok = false;
            return {};
        }
        if (rest[0] != u'~' && !isDigit(rest[0])) {
            ok = false;
            return {};
        }
        triggers::Chunk read = readChunk(rest);
        // A chunk whose characters do not match its stated length is refused, which catches a
        // string that ends in the middle of a chunk.
        if (read.length < 0 || read.chunkData.size() != static_cast<size_t>(read.length)) {
            ok = false;
            return {};
        }
        // The reader moves past the whole chunk, chunkData, while the caller gets only its
        // content, data.
        rest.remove_prefix(read.chunkData.size());
        return read.data;
    }
    int32_t signedChunk()
    {
        std::u16string text = chunk();
        if (!ok || text.empty() || !allDigits(text)) {
            ok = false;
            return 0;
        }
        return signedValue(text);
    }
};

// Returns the first match, so of two equal ids the earlier index is used, and -1 if the id is not
// in the list.
int32_t indexIn(const std::vector<std::u16string>& list, std::u16string_view id)
{
    auto found = std::find(list.begin(), list.end(), id);
    return found == list.end() ? -1 : static_cast<int32_t>(found - list.begin());
}

// The index form for a reference to an entry of its list (within the two digits), else the text form.
std::u16string writeValue(
    std::u16string_view listName, const std::u16string& value, const std::vector<std::u16string>& list)
{
    size_t dot = value.find(u'.');
    // The index form needs exactly one dot, with the list's name before it. With choices a and b,
    // "choices.b" has index 1 and becomes "0" followed by "01". A value with a second dot, another
    // list name or an unknown id falls through to the text form, so nothing is lost.
    if (dot != std::u16string::npos && value.find(u'.', dot + 1) == std::u16string::npos
        && std::u16string_view(value).substr(0, dot) == listName) {
        int32_t at = indexIn(list, std::u16string_view(value).substr(dot + 1));
        if (at >= 0 && at <= kResumeCountLimit)
            return u"0" + unsignedDigits(at, 2);
    }
    return u"1" + createChunk(value);
}

// Reverses writeValue: with choices a and b, "001" gives back "choices.b". The index only has
// meaning against the same list order it was written with.
std::u16string readValue(Reader& in, std::u16string_view listName, const std::vector<std::u16string>& list)
{
    std::u16string_view form = in.take(1);
    if (!in.ok)
        return {};
    if (form == u"0") {
        int32_t at = in.digits(2);
        // An index past the end is refused here, before it is used to reach into the list.
        if (!in.ok || at >= static_cast<int32_t>(list.size())) {
            in.ok = false;
            return {};
        }
        return std::u16string(listName) + u"." + list[static_cast<size_t>(at)];
    }
    // Any other form character is the text form ("1" is the one written).
    return in.chunk();
}

std::optional<ResponseState> readResponseFrom(Reader& in, const QuestionLists& lists)
{
    // Only the two low bits of the flags digit carry meaning.
    int32_t flags = in.digits(1);
    if (!in.ok)
        return std::nullopt;
    ResponseState out;
    out.pair = (flags & 1) != 0;
    out.valid = (flags & 2) != 0;
    if (out.valid) {
        out.choice = readValue(in, u"choices", lists.choices);
        if (out.pair)
            out.statement = readValue(in, u"statements", lists.statements);
    }
    if (!in.ok)
        return std::nullopt;
    return out;
}

} // namespace

// The flags digit adds 1 for a pair and 2 for a valid response. A valid pair of the second choice
// and the first statement gives "3", "001" and "000", so "3001000". A response that is not valid
// is the flags digit alone, and its choice and statement are not kept.
std::u16string writeResponse(const ResponseState& response, const QuestionLists& lists)
{
    std::u16string out = unsignedDigits((response.pair ? 1 : 0) + (response.valid ? 2 : 0), 1);
    if (response.valid) {
        out += writeValue(u"choices", response.choice, lists.choices);
        if (response.pair)
            out += writeValue(u"statements", response.statement, lists.statements);
    }
    return out;
}

// The text must be used up completely, so extra characters after a well-formed response refuse it.
std::optional<ResponseState> readResponse(std::u16string_view text, const QuestionLists& lists)
{
    Reader in { text };
    std::optional<ResponseState> out = readResponseFrom(in, lists);
    if (!out || !in.rest.empty())
        return std::nullopt;
    return out;
}

std::u16string writeQuestion(const QuestionState& state, const QuestionLists& lists)
{
    // The clamp keeps the field at two digits: 5000 attempts are written as 4095 and a negative
    // count as 0. It never moves a count across the border between 0 and 1, so the branch chosen
    // below from the unclamped count is the one readQuestion will choose.
    std::u16string out = unsignedDigits(std::clamp(state.attempts, 0, kResumeCountLimit), 2);
    out += state.answered ? u"1" : u"0";
    out += state.unanswered ? u"1" : u"0";
    if (state.attempts < 1) {
        // Responses beyond the limit are left out, and the count written is the reduced one, so it
        // agrees with the chunks that follow. With no attempts, both flags off and no responses,
        // the string is "000000".
        size_t count = std::min<size_t>(state.responses.size(), kResumeCountLimit);
        out += unsignedDigits(static_cast<int32_t>(count), 2);
        for (size_t i = 0; i < count; ++i)
            out += createChunk(writeResponse(state.responses[i], lists));
        return out;
    }
    // The comparison is by text, since the status is a string object, not by pointer.
    auto code = std::find(std::begin(kStatuses), std::end(kStatuses), state.status);
    if (code != std::end(kStatuses))
        out += unsignedDigits(static_cast<int32_t>(code - std::begin(kStatuses)), 1);
    else
        out += u"4" + createChunk(state.status);
    // These three chunks carry no names, so their order must stay the same as that of the
    // signedChunk calls in readQuestion.
    out += createChunk(signedDigits(state.points));
    out += createChunk(signedDigits(state.lastPoints));
    out += createChunk(signedDigits(state.answerIndex));
    return out;
}

std::optional<QuestionState> readQuestion(std::u16string_view text, const QuestionLists& lists)
{
    Reader in { text };
    QuestionState out;
    out.attempts = in.digits(2);
    std::u16string_view answered = in.take(1);
    std::u16string_view unanswered = in.take(1);
    if (!in.ok)
        return std::nullopt;
    // Only the character 1 means true; any other one reads as false.
    out.answered = answered == u"1";
    out.unanswered = unanswered == u"1";
    if (out.attempts < 1) {
        // If the count itself is unreadable, digits returns 0, the loop does not run, and the
        // check at the end refuses the string.
        int32_t count = in.digits(2);
        for (int32_t i = 0; in.ok && i < count; ++i) {
            std::u16string part = in.chunk();
            if (!in.ok)
                return std::nullopt;
            std::optional<ResponseState> response = readResponse(part, lists);
            if (!response)
                return std::nullopt;
            out.responses.push_back(*response);
        }
    } else {
        // A status character without a meaning leaves the question's status as it was.
        std::u16string_view code = in.take(1);
        // The ok test must come first, because after a failed take the code is empty and has no
        // character 0 to look at.
        int32_t value = in.ok && isDigit(code[0]) ? valueOfDigit(code[0]) : -1;
        if (value >= 0 && value < 4) {
            out.statusKnown = true;
            out.status = kStatuses[value];
        } else if (value == 4) {
            out.statusKnown = true;
            out.status = in.chunk();
        }
        out.points = in.signedChunk();
        out.lastPoints = in.signedChunk();
        out.answerIndex = in.signedChunk();
        // The index may be -1, for no answer, up to one less than the number of answers; with
        // three answers, -1 to 2 pass. The ok test keeps the 0 of a failed read from being judged
        // as an index.
        if (in.ok && (out.answerIndex < -1 || out.answerIndex >= static_cast<int32_t>(lists.answers.size())))
            return std::nullopt;
    }
    // The one check for all the chained reads above, and for leftover characters in either branch.
    if (!in.ok || !in.rest.empty())
        return std::nullopt;
    return out;
}

} // namespace tapestry::quiz
