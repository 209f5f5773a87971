// The debug tables of a movie, filled and queried by the debugger agent.

#include "runtime/movie/MovieDebugger.h"
#include "runtime/movie/ScriptPlayer.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

int32_t lineKeyOf(int32_t moduleId, int32_t line)
{
    return static_cast<int32_t>(static_cast<uint32_t>(line) << 16 | (static_cast<uint32_t>(moduleId) & 0xFFFF));
}

} // namespace

int32_t ScriptPlayer::getModuleNumber(int32_t moduleId)
{
    auto found = m_debugInfo.moduleNumbers.find(moduleId);
    if (found != m_debugInfo.moduleNumbers.end())
        return found->second;
    // The number is drawn on the first request and then stored, so later calls for the same module
    // return it without taking another from the debugger. Without a debugger the stored number is
    // 0.
    int32_t number = m_debugger ? m_debugger->nextModuleNumber() : 0;
    m_debugInfo.moduleNumbers[moduleId] = number;
    return number;
}

void ScriptPlayer::addRegisterRecord(std::unique_ptr<DebugRegisterRecord> record)
{
    // try_emplace leaves its argument alone when the key exists: the first record for a key stays,
    // and a later one is destroyed with the parameter.
    if (record)
        m_debugInfo.registerRecords.try_emplace(record->key, std::move(record));
}

DebugRegisterRecord* ScriptPlayer::findRegisterRecord(int32_t key) const
{
    auto found = m_debugInfo.registerRecords.find(key);
    return found == m_debugInfo.registerRecords.end() ? nullptr : found->second.get();
}

void ScriptPlayer::addLineOffset(int32_t moduleId, int32_t line, int32_t offset)
{
    int32_t key = lineKeyOf(moduleId, line);
    m_debugInfo.lineOffsets[key].insert(offset);
    // The reverse entry lets findLineForOffset get from a code position back to the packed key,
    // while lineOffsets keeps the several offsets one line may have.
    m_debugInfo.offsetLines.insert(offset, static_cast<uint32_t>(key));
}

void ScriptPlayer::addModule(int32_t moduleId, void* record)
{
    m_debugInfo.modules.insert(moduleId, reinterpret_cast<uintptr_t>(record));
}

void* ScriptPlayer::findModule(int32_t moduleId) const
{
    // The lookup takes the nearest entry at or below the id, so an id without its own entry
    // resolves to the module before it.
    int32_t index = m_debugInfo.modules.floorIndex(moduleId);
    return index < 0 ? nullptr : reinterpret_cast<void*>(m_debugInfo.modules.valueAt(index));
}

int32_t ScriptPlayer::findNearestOffset(int32_t offset, int32_t mode) const
{
    const SortedIntMap& map = m_debugInfo.offsetLines;
    // With entries at 100 and 140, offset 120 gives 140 in mode 1 and 100 in the other modes. A
    // search can run off either end, hence both bounds checks below.
    int32_t index = mode == 1 ? map.ceilingIndex(offset) : map.floorIndex(offset);
    if (index < 0 || index >= map.count())
        return -1;
    return map.keyAt(index);
}

int32_t ScriptPlayer::findLineForOffset(int32_t offset, int32_t mode) const
{
    const SortedIntMap& map = m_debugInfo.offsetLines;
    int32_t index = mode == 1 ? map.ceilingIndex(offset) : map.floorIndex(offset);
    if (index < 0 || index >= map.count())
        return 0;
    // The value is the packed key from lineKeyOf, not a bare line number; 0 stands for no entry.
    return static_cast<int32_t>(static_cast<uint32_t>(map.valueAt(index)));
}

bool ScriptPlayer::setBreakpoint(int32_t lineKey)
{
    if (m_bytecodeContent)
        return m_debugger && m_debugger->setVmBreakpoint(*this, lineKey);
    auto line = m_debugInfo.lineOffsets.find(lineKey);
    if (line == m_debugInfo.lineOffsets.end() || line->second.empty())
        return false;
    // One line may cover several offsets and all of them are armed. The line key is kept
    // separately for listBreakpoints and clearBreakpoint.
    m_debugInfo.breakpointOffsets.insert(line->second.begin(), line->second.end());
    m_debugInfo.breakpointLines.insert(lineKey);
    return true;
}

void ScriptPlayer::clearBreakpoint(int32_t lineKey)
{
    if (m_bytecodeContent) {
        if (m_debugger)
            m_debugger->clearVmBreakpoint(*this, lineKey);
        return;
    }
    // A line that was not set ends here, before its offsets are touched.
    if (!m_debugInfo.breakpointLines.erase(lineKey))
        return;
    auto line = m_debugInfo.lineOffsets.find(lineKey);
    if (line == m_debugInfo.lineOffsets.end())
        return;
    for (int32_t offset : line->second)
        m_debugInfo.breakpointOffsets.erase(offset);
}

std::vector<int32_t> ScriptPlayer::listBreakpoints() const
{
    return std::vector<int32_t>(m_debugInfo.breakpointLines.begin(), m_debugInfo.breakpointLines.end());
}

void ScriptPlayer::clearBreakpoints()
{
    m_debugInfo.breakpointOffsets.clear();
    m_debugInfo.breakpointLines.clear();
}

void ScriptPlayer::setStepMode(int32_t type)
{
    int32_t& depth = m_debugInfo.stepDepth;
    if (type == 1) {
        // Depth 3 becomes 2, but 1 stays 1, since 0 is the value the final branch uses for no
        // stepping.
        if (depth > 1)
            --depth;
    } else if (type == 2) {
        if (depth == 0)
            depth = 1;
    } else if (type == 4) {
        depth = m_debugInfo.savedStepDepth;
    } else {
        depth = 0;
    }
    if (m_debugger)
        m_debugger->stepModeChanged(type != 3 && type != 4);
}

void ScriptPlayer::setDebugId(const uint8_t id[16]) { m_debugInfo.movieId = DebugId(id); }

void ScriptPlayer::setDebugFileId(const uint8_t id[16])
{
    m_debugInfo.fileId = DebugId(id);
    if (m_debugger)
        m_debugger->debugFileIdSet(*this);
}

bool ScriptPlayer::debugIdsMatch() const { return DebugId::matches(m_debugInfo.movieId, m_debugInfo.fileId); }

} // namespace tapestry
