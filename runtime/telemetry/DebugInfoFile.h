#pragma once

#include "runtime/telemetry/DebugId.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

// The contents of an older-model movie's debug-information file: "FWD", a version byte (6 and above
// are read), then tagged records until the end, an unknown tag or a record that runs past the end.
// Module ids are the file's own; the movie maps them to the agent's.
struct DebugInfoFile {
    // A script; as a module of a movie its id is the agent's.
    struct Script {
        uint32_t module = 0;
        uint32_t bitmap = 0;
        std::string name;
        std::string text;
    };
    struct LineOffset {
        uint32_t module = 0;
        uint32_t line = 0; // the low 16 bits of the record's word
        uint32_t offset = 0;
    };
    struct Breakpoint {
        uint32_t module = 0;
        uint32_t line = 0;
    };
    struct RegisterSet {
        uint32_t offset = 0;
        std::vector<std::pair<uint8_t, std::string>> names;
    };

    static constexpr uint8_t kFirstVersion = 6;
    enum Tag : uint32_t { ScriptTag = 0, LineOffsetTag = 1, BreakpointTag = 2, DebugIdTag = 3, RegisterNamesTag = 5 };

    uint8_t version = 0;
    std::vector<Script> scripts;
    std::vector<LineOffset> lines;
    std::vector<Breakpoint> breakpoints;
    std::vector<RegisterSet> registerSets;
    DebugId id;
    // The records ended before the data did (an unknown tag or a cut record).
    bool stoppedEarly = false;
};

// Reads the file; false (and nothing read) for a bad header.
bool readDebugInfoFile(const uint8_t* data, size_t size, DebugInfoFile& out);

// The debug-information file's URL beside a movie's: ".swf" before the query (or the end) becomes
// ".swd"; a URL without it gets ".swd" before the query (or at the end).
std::string debugInfoUrl(const std::string& movieUrl);

} // namespace tapestry
