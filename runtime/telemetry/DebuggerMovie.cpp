/*
 * Keeps a movie's breakpoint list in step with its engine's: a breakpoint is listed only after the
 * engine accepts it and is cleared there once unlisted.
 */
#include "runtime/telemetry/DebuggerMovie.h"

#include <algorithm>

namespace tapestry {

bool DebuggerMovie::ownsModule(uint32_t id) const
{
    return std::any_of(m_modules.begin(), m_modules.end(), [id](const DebuggerModule& m) { return m.module == id; });
}

bool DebuggerMovie::setBreakpoint(DebuggerLocation at)
{
    if (!ownsModule(at.module) || !engineSetBreakpoint(at))
        return false;
    // Setting the same place twice reaches the engine twice but is listed once, so one removal is
    // enough.
    if (std::find(m_breakpoints.begin(), m_breakpoints.end(), at) == m_breakpoints.end())
        m_breakpoints.push_back(at);
    return true;
}

bool DebuggerMovie::removeBreakpoint(DebuggerLocation at)
{
    auto found = std::find(m_breakpoints.begin(), m_breakpoints.end(), at);
    if (found == m_breakpoints.end())
        return false;
    m_breakpoints.erase(found);
    engineClearBreakpoint(at);
    return true;
}

void DebuggerMovie::removeAllBreakpoints()
{
    std::vector<DebuggerLocation> set;
    // Emptied before the engine calls, so the loop runs over a list that they cannot change.
    set.swap(m_breakpoints);
    for (DebuggerLocation at : set)
        engineClearBreakpoint(at);
}

} // namespace tapestry
