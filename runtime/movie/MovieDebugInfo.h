#pragma once

#include "runtime/movie/SortedIntMap.h"
#include "runtime/telemetry/DebugId.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace tapestry {

// A register record of a movie's debug information: keyed by a code offset, with the buffers the
// debugger gave it.
struct DebugRegisterRecord {
    int32_t key = 0;
    int32_t word = 0;
    std::vector<uint8_t> names;
    std::vector<uint8_t> registers;
};

// The debug tables of one movie: register records, the code offsets of each source line and the
// line of each offset, the modules, module numbers, breakpoints, the step depth and the two debug
// identifiers (the movie's and its debug-information file's).
struct MovieDebugInfo {
    MovieDebugInfo()
    {
        modules.init(0);
        offsetLines.init(0);
    }
    // Frees every record and empties every table.
    void clear()
    {
        registerRecords.clear();
        breakpointOffsets.clear();
        lineOffsets.clear();
        breakpointLines.clear();
        modules.clear();
        offsetLines.clear();
        moduleNumbers.clear();
        stepDepth = savedStepDepth = 0;
        stopOffset = 0;
        movieId.clear();
        fileId.clear();
    }

    std::map<int32_t, std::unique_ptr<DebugRegisterRecord>> registerRecords;
    std::set<int32_t> breakpointOffsets;
    std::map<int32_t, std::set<int32_t>> lineOffsets;
    std::set<int32_t> breakpointLines;
    SortedIntMap modules;
    SortedIntMap offsetLines;
    std::map<int32_t, int32_t> moduleNumbers;
    int32_t stepDepth = 0;
    int32_t savedStepDepth = 0;
    // The action offset of the last stop in the movie (the innermost frame's, when it has none).
    int32_t stopOffset = 0;
    DebugId movieId;
    DebugId fileId;
};

} // namespace tapestry
