// Generated WebVTT, SRT, SBV and SUB files read by the caption reader give the cues that the npm
// readers webvtt-parser and subsrt give for the same files (times with three fraction digits).

#include "tests/courseplayer/media/CaptionTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tapestry {
namespace {

using mvmplus::Atom;

struct PeerCue {
    long start;
    long end;
    std::string text;
    bool operator==(const PeerCue&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PeerCue& cue)
{
    return out << "{" << cue.start << ", " << cue.end << ", \"" << cue.text << "\"}";
}

std::string clock(long ms, bool longHours, char separator)
{
    char text[32];
    std::snprintf(text, sizeof text, longHours ? "%02ld:%02ld:%02ld%c%03ld" : "%ld:%02ld:%02ld%c%03ld", ms / 3600000,
        ms / 60000 % 60, ms / 1000 % 60, separator, ms % 1000);
    return text;
}

// A file of `count` cues in the form: ids for SRT and WebVTT, one or two text lines.
std::string generated(const std::string& form, int count)
{
    std::string out = form == "vtt" ? "WEBVTT\n\n" : "";
    long at = 1234;
    for (int i = 0; i < count; ++i) {
        long start = at, end = at + 1500 + (i * 37) % 900;
        at = end + (i * 53) % 400;
        std::string lines = "Line " + std::to_string(i) + (i % 3 ? "\nsecond part " + std::to_string(i * 7) : "");
        if (form == "srt")
            out += std::to_string(i + 1) + "\n" + clock(start, true, ',') + " --> " + clock(end, true, ',') + "\n";
        else if (form == "vtt")
            out += "c" + std::to_string(i) + "\n" + clock(start, true, '.') + " --> " + clock(end, true, '.') + "\n";
        else if (form == "sbv")
            out += clock(start, false, '.') + "," + clock(end, false, '.') + "\n";
        else // sub: two-digit hours
            out += clock(start, true, '.') + "," + clock(end, true, '.') + "\n";
        out += lines + "\n\n";
    }
    // Written with CRLF line ends, as subtitle tools write them (and as subsrt needs its blank lines).
    std::string crlf;
    for (char c : out)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

class CaptionPeers : public test::CaptionTest {
protected:
    // The peer's cues for the file, or nothing when node or the peer is missing.
    std::vector<PeerCue> peer(const std::string& format, const std::string& text, bool& ran)
    {
        std::filesystem::path file = std::filesystem::temp_directory_path()
            / ("tapestry-captions-" + std::to_string(::getpid()) + "." + format);
        std::ofstream(file, std::ios::binary) << text;
        std::string command = "NODE_PATH=\"$(npm root -g 2>/dev/null)\" node '" TAPESTRY_CAPTION_PEERS "' "
            + std::string(format == "sub" ? "sbv" : format) + " '" + file.string() + "' 2>/dev/null";
        std::vector<PeerCue> cues;
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[4096];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ran = pipe && ::pclose(pipe) == 0;
        std::filesystem::remove(file);
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            size_t a = line.find('\t'), b = line.find('\t', a + 1);
            std::string body = line.substr(b + 1);
            for (size_t at; (at = body.find("\\n")) != std::string::npos;)
                body.replace(at, 2, "\n");
            cues.push_back({ std::stol(line.substr(0, a)), std::stol(line.substr(a + 1, b - a - 1)), body });
        }
        return cues;
    }
    std::vector<PeerCue> ours(const std::string& file)
    {
        std::vector<PeerCue> cues;
        Atom list = parse(file);
        for (uint32_t i = 0; i < length(list); ++i) {
            Atom cue = item(list, i);
            cues.push_back({ long(numberOf(get(cue, "timeIn"))), long(numberOf(get(cue, "timeOut"))),
                text(get(get(cue, "text"), "cueSource")) });
        }
        return cues;
    }
};

TEST_F(CaptionPeers, GeneratedFilesGiveThePeersCues)
{
    for (const char* form : { "vtt", "srt", "sbv", "sub" }) {
        std::string file = generated(form, 60);
        bool ran = false;
        std::vector<PeerCue> expected = peer(form, file, ran);
        if (!ran)
            GTEST_SKIP() << "node with webvtt-parser and subsrt is not installed";
        ASSERT_EQ(expected.size(), 60u) << form;
        EXPECT_EQ(ours(file), expected) << form;
    }
}

} // namespace
} // namespace tapestry
