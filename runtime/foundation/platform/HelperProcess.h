#pragma once

#include "runtime/platform/Result.h"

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

// How a helper ended without giving its output.
struct HelperProcessFailure {
    HelperProcessStatus status = HelperProcessStatus::NotStarted;
    // Exited: its status (not 0), or -1 when unknown.
    int exitCode = -1;
    int signal = 0;
};

// The helper's standard output (at most maxOutputBytes) when it exited with status 0, else how it
// ended.
using HelperOutput = Result<std::vector<uint8_t>, HelperProcessFailure>;

// Runs the helper to its end (or until a limit stops it) and reaps it. Safe to call from several
// threads at once. A helper that stops reading its input early is not a failure by itself.
HelperOutput runHelperProcess(const HelperProcessRequest& request);

struct HelperRunState;

// A helper kept running from one call to the next: started (as runHelperProcess starts one) on the
// first call and again on the call after it ended or was stopped. A call writes its input to the
// helper's standard input and reads one reply from its standard output: a 32-bit little-endian
// length, then that many bytes, which become the output. The limits hold per call: the address
// space as the helper's soft limit from the call on, the wall clock from the call's start, the
// reply's length; processor time only through the wall clock. A call whose helper ends, breaks the
// framing or passes a limit fails as runHelperProcess fails, and the helper is stopped and reaped. One
// call at a time: callers hold a lock of their own.
class ResidentHelper {
public:
    ResidentHelper(std::string program, std::vector<std::string> arguments, bool showErrors);
    ~ResidentHelper();
    ResidentHelper(const ResidentHelper&) = delete;
    ResidentHelper& operator=(const ResidentHelper&) = delete;

    // The reply as output when it came whole.
    HelperOutput call(std::span<const uint8_t> input, const HelperProcessLimits& limits);
    bool isRunning() const { return m_pid > 0; }
    // The number of times the helper was started.
    uint32_t starts() const { return m_starts; }
    const std::string& program() const { return m_program; }
    const std::vector<std::string>& arguments() const { return m_arguments; }
    bool showErrors() const { return m_showErrors; }

private:
    bool start();
    void stop();
    HelperRunState exchange(std::span<const uint8_t> input, const HelperProcessLimits& limits);

    std::string m_program;
    std::vector<std::string> m_arguments;
    bool m_showErrors = false;
    int m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    uint32_t m_starts = 0;
};

} // namespace tapestry
