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
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool readWhole(std::string_view word, long long& value)
{
    const char* end = word.data() + word.size();
    auto [at, error] = std::from_chars(word.data(), end, value);
    return error == std::errc() && at == end;
}

bool readDecimal(std::string_view word, double& value)
{
    const char* end = word.data() + word.size();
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

} // namespace

Result<std::vector<ScriptedTap>> parseTapScript(std::string_view text, const TapScriptBounds& bounds)
{
    std::vector<ScriptedTap> taps;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            return lineError(lineNumber, "a control character in the line");
        std::vector<std::string_view> words = tapScriptWords(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        if (words[0] != "tap")
            return lineError(lineNumber, "unknown command " + quoted(words[0]) + " (a line is \"tap FRAME X Y\")");
        if (words.size() != 4)
            return lineError(lineNumber, "\"tap\" takes three values, FRAME X Y");
        long long frame = 0;
        if (!readWhole(words[1], frame) || frame < 1 || frame >= bounds.frames)
            return lineError(lineNumber,
                "the frame " + quoted(words[1]) + " is not a whole number from 1 to "
                    + std::to_string(std::max(bounds.frames - 1, 1))
                    + " (the finger comes up after the next frame, and the run writes " + std::to_string(bounds.frames)
                    + ")");
        if (!taps.empty() && frame <= taps.back().frame)
            return lineError(lineNumber,
                "the frame " + std::to_string(frame) + " does not come after the last tap's frame "
                    + std::to_string(taps.back().frame));
        double x = 0;
        double y = 0;
        if (!readDecimal(words[2], x) || !readDecimal(words[3], y))
            return lineError(
                lineNumber, "the point " + quoted(words[2]) + " " + quoted(words[3]) + " is not two decimal numbers");
        if (x < 0 || y < 0 || x > bounds.width || y > bounds.height)
            return lineError(lineNumber,
                "the point (" + numberText(x) + ", " + numberText(y) + ") is outside the window, which is "
                    + numberText(bounds.width) + " x " + numberText(bounds.height) + " points");
        taps.push_back({ static_cast<int32_t>(frame), x, y });
    }
    return taps;
}

Result<std::vector<ScriptedTap>> readTapScript(const std::string& path, const TapScriptBounds& bounds)
{
    auto failure = [&](const std::string& message) { return Error { path + ": " + message }; };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failure(std::string("cannot read the tap script: ") + std::strerror(errno));
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failure("the tap script is not a regular file");
    }
    if (info.st_size > static_cast<off_t>(kMaxTapScriptBytes)) {
        ::close(fd);
        return failure("the tap script is larger than " + std::to_string(kMaxTapScriptBytes) + " bytes");
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    Result<std::vector<ScriptedTap>> taps = parseTapScript(text, bounds);
    if (!taps)
        return failure(taps.error().message);
    return taps;
}

} // namespace tapestry
