/*
 * Turns a tap script into a list of inputs in frame order, or into one error that names the line.
 * readTapScript() loads the file and passes its text to parseTapScript(), which splits it into
 * lines and words, checks the frame, has readValues() fill in the rest and then compares the input
 * with the one before it. Words are views into the text, so they are valid only while it lives.
 * Parsing stops at the first bad line.
 */
#include "platform/ios/app/TapScript.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tapestry {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The blank-separated words of a line.
std::vector<std::string_view> tapScriptWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        // Blanks at the end of the line leave an empty word here, which is dropped; callers may
        // therefore read the first character of any word.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool readWhole(std::string_view word, long long& value)
{
    const char* end = word.data() + word.size();
    auto [at, error] = std::from_chars(word.data(), end, value);
    // The whole word must be used up: "12x" stops at the x and is refused. from_chars also takes
    // no leading "+", and reports a number too large for the type as an error.
    return error == std::errc() && at == end;
}

bool readDecimal(std::string_view word, double& value)
{
    const char* end = word.data() + word.size();
    // The fixed format reads no exponent, so "1e3" stops at the e and is refused. "inf" and "nan"
    // do parse, which is why the result must also be finite.
    auto [at, error] = std::from_chars(word.data(), end, value, std::chars_format::fixed);
    return error == std::errc() && at == end && std::isfinite(value);
}

std::string quoted(std::string_view word)
{
    constexpr size_t kShown = 40;
    std::string shown(word.substr(0, kShown));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return "\"" + shown + (word.size() > kShown ? "...\"" : "\"");
}

Error lineError(size_t line, const std::string& message)
{
    return Error { "line " + std::to_string(line) + ": " + message };
}

std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The frame word of a line: a whole number from 1 to one less than the run's frames.
bool readFrame(std::string_view word, const TapScriptBounds& bounds, int32_t& frame)
{
    long long value = 0;
    // Compared while still a long long, so the cast below cannot cut the value. With 10 frames, 1
    // to 9 pass: a tap needs one more frame for its release.
    if (!readWhole(word, value) || value < 1 || value >= bounds.frames)
        return false;
    frame = static_cast<int32_t>(value);
    return true;
}

// A point's two words: decimal numbers, 0 or more.
Status readPoint(std::string_view xWord, std::string_view yWord, double& x, double& y)
{
    if (!readDecimal(xWord, x) || !readDecimal(yWord, y))
        return Error { "the point " + quoted(xWord) + " " + quoted(yWord) + " is not two decimal numbers" };
    // Only the lower limit can be tested here, as the bounds carry no stage size.
    if (x < 0 || y < 0)
        return Error { "the point (" + numberText(x) + ", " + numberText(y) + ") is outside the frame" };
    return {};
}

// How many values each command takes after its frame, and how they read.
constexpr const char* kLineForms = "\"tap FRAME X Y\", \"drag FRAME X1 Y1 X2 Y2 STEPS\", \"type FRAME TEXT\", "
                                   "\"key FRAME NAME\" or \"alert FRAME BUTTON\"";

// The values of one line after its command and frame word into input; the error without the line.
Status readValues(
    std::string_view command, const std::vector<std::string_view>& words, std::string_view rest, ScriptedInput& input)
{
    // Counts the words after FRAME: "drag 5 10 20 30 40 8" has seven words and so five values,
    // while the messages below count FRAME too and say six. An unknown command may stand alone on
    // its line, where this wraps around, but only the branches of known commands use it.
    const size_t values = words.size() - 2;
    if (command == "tap") {
        if (values != 2)
            return Error { "\"tap\" takes three values, FRAME X Y" };
        // The kind needs no setting, as Tap is the default.
        return readPoint(words[2], words[3], input.x, input.y);
    }
    if (command == "drag") {
        input.kind = ScriptedInput::Kind::Drag;
        if (values != 5)
            return Error { "\"drag\" takes six values, FRAME X1 Y1 X2 Y2 STEPS" };
        TAPESTRY_TRY(readPoint(words[2], words[3], input.x, input.y));
        TAPESTRY_TRY(readPoint(words[4], words[5], input.toX, input.toY));
        long long steps = 0;
        if (!readWhole(words[6], steps) || steps < 1 || steps > kMaxDragSteps)
            return Error { "the steps " + quoted(words[6]) + " are not a whole number from 1 to "
                + std::to_string(kMaxDragSteps) };
        input.steps = static_cast<int32_t>(steps);
        return {};
    }
    if (command == "type") {
        input.kind = ScriptedInput::Kind::Type;
        // Takes the raw rest of the line rather than the words, so blanks inside and after the
        // text are typed as written.
        if (rest.empty())
            return Error { "\"type\" takes a frame and the text to type" };
        input.text = std::string(rest);
        return {};
    }
    if (command == "key") {
        input.kind = ScriptedInput::Kind::Key;
        if (values == 1) {
            for (const ScriptKeyName& key : kScriptKeyNames) {
                // The comparison is exact, so "enter" is not "Enter".
                if (words[2] == key.name) {
                    input.key = key.usage;
                    return {};
                }
            }
        }
        return Error { "\"key\" takes a frame and one of " + scriptKeyNameList() };
    }
    if (command == "alert") {
        input.kind = ScriptedInput::Kind::Alert;
        long long button = 0;
        // The count is tested first because words[2] exists only when there is a value.
        if (values != 1 || !readWhole(words[2], button) || button < 0 || button > 1)
            return Error { "\"alert\" takes a frame and the button to press, 0 or 1" };
        input.button = static_cast<int32_t>(button);
        return {};
    }
    return Error { "unknown command " + quoted(command) + " (a line is " + kLineForms + ")" };
}

// What follows the first two words of a line, after one blank.
std::string_view restAfterTwoWords(std::string_view line, const std::vector<std::string_view>& words)
{
    if (words.size() < 2)
        return {};
    // The words point into the line, so the pointer difference is the offset just past FRAME. For
    // "type 5 hi" it is 6, and the text starts at 7; a second blank after FRAME would belong to
    // the text.
    const size_t end = size_t(words[1].data() + words[1].size() - line.data());
    return end + 1 < line.size() ? line.substr(end + 1) : std::string_view {};
}

} // namespace

std::string scriptKeyNameList()
{
    std::string names;
    for (const ScriptKeyName& key : kScriptKeyNames)
        names += (names.empty() ? "" : ", ") + std::string(key.name);
    return names;
}

Result<std::vector<ScriptedInput>> parseTapScript(std::string_view text, const TapScriptBounds& bounds)
{
    std::vector<ScriptedInput> inputs;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line break still counts. start then moves past the end of the
        // text, which ends the loop.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before comments and blank lines are skipped, so the number matches what an
        // editor shows.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // One "\r" before the line break was removed above; any other is refused. Tabs pass, as
        // they separate words.
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            return lineError(lineNumber, "a control character in the line");
        std::vector<std::string_view> words = tapScriptWords(line);
        // Only a "#" that begins the first word makes a comment; a later one is part of the
        // values.
        if (words.empty() || words[0][0] == '#')
            continue;
        ScriptedInput input;
        input.line = static_cast<int32_t>(lineNumber);
        const bool known
            = words[0] == "tap" || words[0] == "drag" || words[0] == "type" || words[0] == "key" || words[0] == "alert";
        // An unknown command skips the frame check, so that readValues() reports the command
        // itself and not a missing frame.
        if (known && (words.size() < 2 || !readFrame(words[1], bounds, input.frame)))
            return lineError(lineNumber,
                "the frame " + quoted(words.size() < 2 ? std::string_view {} : words[1])
                    + " is not a whole number from 1 to " + std::to_string(std::max(bounds.frames - 1, 1))
                    + " (the finger comes up after the next frame, and the run writes " + std::to_string(bounds.frames)
                    + ")");
        if (Status read = readValues(words[0], words, restAfterTwoWords(line, words), input); !read)
            return lineError(lineNumber, read.error().message);
        // Only a drag can fail here, since readFrame() leaves room for a tap's release. With 10
        // frames, a drag at 5 over 4 steps ends at 10 and fits; over 5 steps it ends at 11 and is
        // refused.
        if (input.lastFrame() > bounds.frames)
            return lineError(lineNumber,
                "the drag ends after frame " + std::to_string(input.lastFrame()) + ", and the run writes "
                    + std::to_string(bounds.frames));
        // A tap at 5 ends at 6, so the next line may name 6 but not 5; a drag at 5 over 3 steps
        // ends at 9, so 8 is refused and 9 taken. The first test is needed for text, keys and
        // alerts, whose last frame is their own.
        if (!inputs.empty() && (input.frame <= inputs.back().frame || input.frame < inputs.back().lastFrame()))
            return lineError(lineNumber,
                "the frame " + std::to_string(input.frame) + " does not come after the last line's frame "
                    + std::to_string(inputs.back().frame)
                    + (inputs.back().kind == ScriptedInput::Kind::Drag
                            ? " (its drag ends at frame " + std::to_string(inputs.back().lastFrame()) + ")"
                            : std::string()));
        inputs.push_back(std::move(input));
    }
    return inputs;
}

Result<std::vector<ScriptedInput>> readTapScript(const std::string& path, const TapScriptBounds& bounds)
{
    auto failure = [&](const std::string& message) { return Error { path + ": " + message }; };
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before the file type could
    // be checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failure(std::string("cannot read the tap script: ") + std::strerror(errno));
    struct stat info { };
    // Asks about the open descriptor and not the path, so the file checked is the one that is
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failure("the tap script is not a regular file");
    }
    // Tested before the buffer is made, so the file's size cannot force a huge allocation.
    if (info.st_size > static_cast<off_t>(kMaxTapScriptBytes)) {
        ::close(fd);
        return failure("the tap script is larger than " + std::to_string(kMaxTapScriptBytes) + " bytes");
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // A read interrupted by a signal has delivered nothing and is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // The file may have become shorter since fstat. The unread tail is cut off, as its zero bytes
    // would be refused as control characters.
    text.resize(got);
    Result<std::vector<ScriptedInput>> taps = parseTapScript(text, bounds);
    if (!taps)
        return failure(taps.error().message);
    return taps;
}

} // namespace tapestry
