#pragma once

#include "generated/courseplayer/media/Ids/CaptionParser.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace tapestry::test {

// A cue as the tests compare it: its times, id and rendered text.
struct Cue {
    double timeIn;
    double timeOut;
    std::string text;
    bool operator==(const Cue&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Cue& cue)
{
    return out << "{" << cue.timeIn << ", " << cue.timeOut << ", \"" << cue.text << "\"}";
}

// The slide test's course, with the caption reader called by its public names.
class CaptionTest : public SlideTest {
protected:
    mvmplus::Atom parse(const std::string& file)
    {
        return hold(call(courseClass(mvmplus::courseplayer::ClassNumber::CaptionParser)->toAtom(), "parseCaptionData",
            { stringAtom(file.c_str()) }));
    }
    mvmplus::Atom markup(const std::string& cueText)
    {
        return hold(call(courseClass(mvmplus::courseplayer::ClassNumber::CaptionParser)->toAtom(), "processCaptionHTML",
            { stringAtom(cueText.c_str()) }));
    }
    std::vector<Cue> cues(const std::string& file)
    {
        std::vector<Cue> out;
        mvmplus::Atom list = parse(file);
        for (uint32_t i = 0; i < length(list); ++i) {
            mvmplus::Atom cue = item(list, i);
            out.push_back({ numberOf(get(cue, "timeIn")), numberOf(get(cue, "timeOut")), text(get(cue, "text")) });
        }
        return out;
    }
};

} // namespace tapestry::test
