#pragma once

#include "courseplayer/triggers/DebugTrace.h"

#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {

// The course test kit's debug-trace sink: while it lives, every line the engine writes through
// qxUtils.debug_trace is kept in `lines`; the sink it replaced is back when it goes.
class TraceCapture {
public:
    TraceCapture()
        : m_previous(course::setTraceSink([this](const std::string& line) { lines.push_back(line); }))
    {
    }
    ~TraceCapture() { course::setTraceSink(std::move(m_previous)); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    bool has(const std::string& line) const
    {
        for (const std::string& seen : lines)
            if (seen == line)
                return true;
        return false;
    }

    std::vector<std::string> lines;

private:
    course::TraceSink m_previous;
};

} // namespace tapestry::test
