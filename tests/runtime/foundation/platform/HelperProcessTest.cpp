#include "runtime/foundation/platform/HelperProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

// The input is a span and is not copied here, so the caller's bytes must stay alive until the run
// is over.
HelperProcessRequest standIn(std::vector<std::string> arguments, std::span<const uint8_t> input = {})
{
    HelperProcessRequest request;
    request.program = TAPESTRY_HELPER_STAND_IN;
    request.arguments = std::move(arguments);
    request.input = input;
    request.limits.wallClockMs = 60000;
    return request;
}

// Takes bits 13 to 20 of a product: with seed 7 the first two bytes are 0 and 187. A small seed
// changes a byte only when adding it carries into bit 13, so two seeds give inputs that differ in
// some places, not everywhere.
std::vector<uint8_t> helperInput(size_t length, uint32_t seed)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
    return bytes;
}

TEST(HelperProcess, InputAndOutputLargerThanAPipeFlowBothWays)
{
    // The stand-in echoes while it is still being fed: neither side may wait for the other.
    std::vector<uint8_t> input = helperInput(3 << 20, 7);
    HelperOutput result = runHelperProcess(standIn({ "echo" }, input));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(*result == input);
}

TEST(HelperProcess, EveryWayAHelperEndsIsReported)
{
    using Status = HelperProcessStatus;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Filled by position in the table: address space in bytes, processor seconds, wall clock
        // in milliseconds, output bytes. Reordering the fields of the struct would change the
        // meaning of the rows without a compile error.
        HelperProcessLimits limits;
        Status status;
        int code; // exit status or signal
    };
    std::string empty = ::testing::TempDir() + "helper-empty-reply-" + std::to_string(getpid());
    // Leaves a file of zero length, which must exist before the allocating rows pass its path to
    // the helper.
    std::ofstream(empty).close();
    // An allocation over the limit does not kill the helper: it notices and exits with 3. The
    // lingering row shows that closed output is not taken for the end; the wall clock also covers
    // the wait for the exit.
    const Case cases[] = {
        { "clean exit", { "exit", "0" }, { 0, 0, 60000, 0 }, Status::Exited, 0 },
        { "failing exit", { "exit", "3" }, { 0, 0, 60000, 0 }, Status::Exited, 3 },
        { "crash", { "abort" }, { 0, 0, 60000, 0 }, Status::Signalled, SIGABRT },
        { "no arguments it knows", {}, { 0, 0, 60000, 0 }, Status::Exited, 2 },
        { "allocation under the limit", { "allocate", "32", empty }, { 512u << 20, 0, 60000, 0 }, Status::Exited, 0 },
        { "allocation over the limit", { "allocate", "2048", empty }, { 512u << 20, 0, 60000, 0 }, Status::Exited, 3 },
        { "hang", { "hang" }, { 0, 0, 300, 0 }, Status::TimedOut, 0 },
        { "output closed, process lingers", { "linger" }, { 0, 0, 300, 0 }, Status::TimedOut, 0 },
        { "output without end", { "flood" }, { 0, 0, 60000, 1 << 20 }, Status::OutputTooLarge, 0 },
    };
    for (const Case& c : cases) {
        HelperProcessRequest request = standIn(c.arguments);
        // Replaces all limits set by standIn, so each row has to bring its own wall clock.
        request.limits = c.limits;
        auto start = std::chrono::steady_clock::now();
        HelperOutput result = runHelperProcess(request);
        auto took = std::chrono::steady_clock::now() - start;
        // A clean exit gives the output; every other end, how it came.
        bool clean = c.status == Status::Exited && c.code == 0;
        EXPECT_EQ(result.ok(), clean) << c.name;
        // The error is read only if there is one; a wrong outcome has already been reported by the
        // check above.
        if (!clean && !result.ok()) {
            EXPECT_EQ(result.error().status, c.status) << c.name;
            if (c.status == Status::Exited) {
                EXPECT_EQ(result.error().exitCode, c.code) << c.name;
            }
            if (c.status == Status::Signalled) {
                EXPECT_EQ(result.error().signal, c.code) << c.name;
            }
        }
        // Well below the 60 seconds most rows allow, so a helper that ended only because its wall
        // clock ran out would be noticed.
        EXPECT_LT(took, std::chrono::seconds(20)) << c.name;
    }
    std::remove(empty.c_str());
}

TEST(HelperProcess, ProcessorTimeLimitStopsASpinningHelper)
{
    HelperProcessRequest request = standIn({ "spin" });
    // The wall clock stays at 60 seconds, so ending by a signal instead of TimedOut shows that the
    // processor limit acted. Linux sends SIGXCPU at the soft limit and SIGKILL at the hard one;
    // both are accepted.
    request.limits.cpuSeconds = 1;
    HelperOutput result = runHelperProcess(request);
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.error().status, HelperProcessStatus::Signalled);
    EXPECT_TRUE(result.error().signal == SIGXCPU || result.error().signal == SIGKILL) << result.error().signal;
}

TEST(HelperProcess, HelperThatStopsReadingLeavesTheCallerRunning)
{
    // The stand-in exits without reading: writing the rest of the input meets a closed pipe, which
    // must not raise SIGPIPE in the caller.
    std::vector<uint8_t> input = helperInput(4 << 20, 1);
    HelperOutput result = runHelperProcess(standIn({ "exit", "0" }, input));
    // The outcome depends on how the helper ended, not on how much of its input it read.
    EXPECT_TRUE(result.ok());
    sigset_t pending;
    // Blocking SIGPIPE while writing would keep the caller alive but could leave the signal
    // pending, to strike once it is unblocked. None may be left behind.
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(HelperProcess, ProgramsThatCannotStart)
{
    // The list includes a path that does not exist and one that exists but cannot be executed.
    // Both must count as not started, not as a helper that exited with an error.
    for (const char* program : { "", "/nonexistent/helper", "/dev/null" }) {
        HelperProcessRequest request;
        request.program = program;
        HelperOutput result = runHelperProcess(request);
        ASSERT_FALSE(result.ok()) << program;
        EXPECT_EQ(result.error().status, HelperProcessStatus::NotStarted) << program;
    }
}

TEST(HelperProcess, StandardErrorIsHiddenUnlessAsked)
{
    for (bool show : { false, true }) {
        HelperProcessRequest request = standIn({ "chatter" });
        request.showErrors = show;
        ::testing::internal::CaptureStderr();
        // Capturing has to begin before this call, because the child inherits the descriptor that
        // standard error has at its start.
        HelperOutput result = runHelperProcess(request);
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(errors.find("stand-in chatter") != std::string::npos, show) << errors;
    }
}

TEST(HelperProcess, HelpersRunFromSeveralThreadsKeepTheirOwnPipes)
{
    // Each helper must see end of input although other threads start helpers at the same time (their
    // children must not hold this one's pipe open).
    constexpr int kThreads = 6;
    // Makes 90 runs in all, with inputs from 100,000 to 113,678 bytes.
    constexpr int kRuns = 15;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the totals are read after all have been joined,
    // so no lock is needed.
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int run = 0; run < kRuns; ++run) {
                std::vector<uint8_t> input
                    = helperInput(100000 + static_cast<size_t>(run) * 977, uint32_t(t * 100 + run));
                HelperOutput result = runHelperProcess(standIn({ "echo" }, input));
                if (!result || *result != input)
                    ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << t;
}

// A frame for the serving stand-in: the length, then the text.
std::vector<uint8_t> frame(const std::string& text)
{
    // A resident helper's input stays open between calls, so the length tells it where a request
    // ends. The low byte comes first: "pid" becomes 3, 0, 0, 0, 'p', 'i', 'd'.
    std::vector<uint8_t> bytes(4 + text.size());
    const auto length = static_cast<uint32_t>(text.size());
    for (int k = 0; k < 4; ++k)
        bytes[static_cast<size_t>(k)] = static_cast<uint8_t>(length >> (8 * k));
    std::copy(text.begin(), text.end(), bytes.begin() + 4);
    return bytes;
}

// The reply as text, or "failed".
std::string textOf(const HelperOutput& result)
{
    // Two failed results give equal text, so comparing two replies proves something only if one of
    // them is known to be good.
    return result ? std::string(result->begin(), result->end()) : "failed";
}

HelperProcessLimits callLimits(uint32_t wallClockMs = 60000)
{
    HelperProcessLimits limits;
    limits.wallClockMs = wallClockMs;
    return limits;
}

TEST(ResidentHelper, OneProcessAnswersCallAfterCall)
{
    ResidentHelper helper(TAPESTRY_HELPER_STAND_IN, { "serve" }, false);
    HelperOutput first = helper.call(frame("pid"), callLimits());
    ASSERT_TRUE(first.ok());
    // A reply larger than a pipe, fed while the request is still being written.
    const std::vector<uint8_t> big = helperInput(3 << 20, 5);
    const std::string bigText(big.begin(), big.end());
    HelperOutput echoed = helper.call(frame(bigText), callLimits());
    ASSERT_TRUE(echoed.ok());
    EXPECT_TRUE(*echoed == big);
    // An empty request is still a full frame of four bytes, and its empty reply is a success, not
    // a failure.
    EXPECT_EQ(textOf(helper.call(frame(""), callLimits())), "");
    // The same answer as at the start shows that the same process is serving; the first reply was
    // already checked to be good.
    EXPECT_EQ(textOf(helper.call(frame("pid"), callLimits())), textOf(first));
    EXPECT_EQ(helper.starts(), 1u);
    EXPECT_TRUE(helper.isRunning());
}

// Every way a call can fail stops the helper, and the next call starts another that answers.
TEST(ResidentHelper, FailedCallsStopTheHelperAndTheNextStartsAgain)
{
    struct Case {
        const char* name;
        std::string request;
        HelperProcessLimits limits;
        HelperProcessStatus status;
    };
    HelperProcessLimits smallReply = callLimits();
    // Applies only to the call it is passed to; the calls around it use the roomy limits.
    smallReply.maxOutputBytes = 8;
    HelperProcessLimits smallSpace = callLimits();
    smallSpace.addressSpaceBytes = 256ull << 20;
    const Case cases[] = {
        { "crash", "abort", callLimits(), HelperProcessStatus::Signalled },
        { "hang", "hang", callLimits(300), HelperProcessStatus::TimedOut },
        { "exit", "exit", callLimits(), HelperProcessStatus::Exited },
        { "reply cut short", "short", callLimits(), HelperProcessStatus::Exited },
        { "reply too long", "a reply longer than eight bytes", smallReply, HelperProcessStatus::OutputTooLarge },
        { "out of address space", "allocate", smallSpace, HelperProcessStatus::Exited },
    };
    ResidentHelper helper(TAPESTRY_HELPER_STAND_IN, { "serve" }, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes sure a helper is running, so that the failure hits a live process and the count
        // read next already includes its start.
        ASSERT_TRUE(helper.call(frame("warm"), callLimits()).ok());
        const uint32_t starts = helper.starts();
        auto begun = std::chrono::steady_clock::now();
        // The limits reach a process that is already running: only one start is counted from here
        // to the next good answer, and that one belongs to the replacement.
        HelperOutput failed = helper.call(frame(c.request), c.limits);
        ASSERT_FALSE(failed.ok());
        // Only the kind of ending is compared. Unlike a single run, a call that ends with the
        // helper's exit counts as failed.
        EXPECT_EQ(failed.error().status, c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
        EXPECT_FALSE(helper.isRunning());
        EXPECT_EQ(textOf(helper.call(frame("again"), callLimits())), "again");
        EXPECT_EQ(helper.starts(), starts + 1);
    }
    // The allocation that fails under the limit succeeds without one.
    EXPECT_EQ(textOf(helper.call(frame("allocate"), callLimits())), "allocate");
}

TEST(ResidentHelper, AMissingProgramIsNotStarted)
{
    ResidentHelper helper("/nonexistent/stand-in", {}, false);
    // Constructing the helper reports nothing; the missing program shows up at the first call. A
    // failed attempt does not count as a start.
    HelperOutput missing = helper.call(frame("pid"), callLimits());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().status, HelperProcessStatus::NotStarted);
    EXPECT_EQ(helper.starts(), 0u);
}

} // namespace
} // namespace tapestry
