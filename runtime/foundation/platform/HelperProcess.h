#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tapestry {

// The limits a helper process runs under. Zero means no limit of that kind.
struct HelperProcessLimits {
    // Its address space (RLIMIT_AS): allocations beyond it fail inside the helper.
    uint64_t addressSpaceBytes = 0;
    // Its processor time in seconds (RLIMIT_CPU): past it the system stops the helper.
    uint32_t cpuSeconds = 0;
    // Wall-clock time from the start in milliseconds: past it the helper is killed.
    uint32_t wallClockMs = 0;
    // Standard output beyond this many bytes ends the run and kills the helper.
    size_t maxOutputBytes = 0;
};

// A program run as a helper: started with fork and exec (never through a shell), fed the input on
// its standard input, its standard output collected. Its standard error goes to /dev/null unless
// showErrors asks for it to go to ours; it inherits no other descriptor and writes no core file.
struct HelperProcessRequest {
    std::string program;
    std::vector<std::string> arguments;
    std::span<const uint8_t> input;
    HelperProcessLimits limits;
    bool showErrors = false;
};

enum class HelperProcessStatus {
    // It ended by itself: exitCode holds its status.
    Exited,
    // A signal ended it (a crash, or the processor-time limit): signal holds it.
    Signalled,
    // It ran past the wall-clock limit and was killed.
    TimedOut,
    // It wrote more than maxOutputBytes and was killed.
    OutputTooLarge,
    // It could not be started (no such program, no pipes or processes left).
    NotStarted,
};

struct HelperProcessResult {
    HelperProcessStatus status = HelperProcessStatus::NotStarted;
    int exitCode = -1;
    int signal = 0;
    // Its standard output (at most maxOutputBytes).
    std::vector<uint8_t> output;

    bool exitedCleanly() const { return status == HelperProcessStatus::Exited && exitCode == 0; }
};

// Runs the helper to its end (or until a limit stops it) and reaps it. Safe to call from several
// threads at once. A helper that stops reading its input early is not a failure by itself.
[[nodiscard]] HelperProcessResult runHelperProcess(const HelperProcessRequest& request);

} // namespace tapestry
