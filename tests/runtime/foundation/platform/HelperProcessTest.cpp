#include "runtime/foundation/platform/HelperProcess.h"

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

HelperProcessRequest standIn(std::vector<std::string> arguments, std::span<const uint8_t> input = {})
{
    HelperProcessRequest request;
    request.program = TAPESTRY_HELPER_STAND_IN;
    request.arguments = std::move(arguments);
    request.input = input;
    request.limits.wallClockMs = 60000;
    return request;
}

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
    HelperProcessResult result = runHelperProcess(standIn({ "echo" }, input));
    EXPECT_TRUE(result.exitedCleanly());
    EXPECT_TRUE(result.output == input);
}

TEST(HelperProcess, EveryWayAHelperEndsIsReported)
{
    using Status = HelperProcessStatus;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        HelperProcessLimits limits;
        Status status;
        int code; // exit status or signal
    };
    std::string empty = ::testing::TempDir() + "helper-empty-reply-" + std::to_string(getpid());
    std::ofstream(empty).close();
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
        request.limits = c.limits;
        auto start = std::chrono::steady_clock::now();
        HelperProcessResult result = runHelperProcess(request);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.status, c.status) << c.name;
        if (c.status == Status::Exited) {
            EXPECT_EQ(result.exitCode, c.code) << c.name;
        } else {
            EXPECT_TRUE(result.output.empty()) << c.name;
        }
        if (c.status == Status::Signalled) {
            EXPECT_EQ(result.signal, c.code) << c.name;
        }
        EXPECT_LT(took, std::chrono::seconds(20)) << c.name;
    }
    std::remove(empty.c_str());
}

TEST(HelperProcess, ProcessorTimeLimitStopsASpinningHelper)
{
    HelperProcessRequest request = standIn({ "spin" });
    request.limits.cpuSeconds = 1;
    HelperProcessResult result = runHelperProcess(request);
    ASSERT_EQ(result.status, HelperProcessStatus::Signalled);
    EXPECT_TRUE(result.signal == SIGXCPU || result.signal == SIGKILL) << result.signal;
}

TEST(HelperProcess, HelperThatStopsReadingLeavesTheCallerRunning)
{
    // The stand-in exits without reading: writing the rest of the input meets a closed pipe, which
    // must not raise SIGPIPE in the caller.
    std::vector<uint8_t> input = helperInput(4 << 20, 1);
    HelperProcessResult result = runHelperProcess(standIn({ "exit", "0" }, input));
    EXPECT_TRUE(result.exitedCleanly());
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(HelperProcess, ProgramsThatCannotStart)
{
    for (const char* program : { "", "/nonexistent/helper", "/dev/null" }) {
        HelperProcessRequest request;
        request.program = program;
        EXPECT_EQ(runHelperProcess(request).status, HelperProcessStatus::NotStarted) << program;
    }
}

TEST(HelperProcess, StandardErrorIsHiddenUnlessAsked)
{
    for (bool show : { false, true }) {
        HelperProcessRequest request = standIn({ "chatter" });
        request.showErrors = show;
        ::testing::internal::CaptureStderr();
        HelperProcessResult result = runHelperProcess(request);
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.exitedCleanly());
        EXPECT_EQ(errors.find("stand-in chatter") != std::string::npos, show) << errors;
    }
}

TEST(HelperProcess, HelpersRunFromSeveralThreadsKeepTheirOwnPipes)
{
    // Each helper must see end of input although other threads start helpers at the same time (their
    // children must not hold this one's pipe open).
    constexpr int kThreads = 6;
    constexpr int kRuns = 15;
    std::vector<std::thread> threads;
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int run = 0; run < kRuns; ++run) {
                std::vector<uint8_t> input
                    = helperInput(100000 + static_cast<size_t>(run) * 977, uint32_t(t * 100 + run));
                HelperProcessResult result = runHelperProcess(standIn({ "echo" }, input));
                if (!result.exitedCleanly() || result.output != input)
                    ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << t;
}

} // namespace
} // namespace tapestry
