/*
 * Collects the messages that reach an installed log output in one string, so that a single
 * comparison at the end shows which calls were written and which were dropped.
 */
#include "runtime/player/LogMessage.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;

std::string s_logged;

void collect(int category, const char* text) { s_logged += std::to_string(category) + "|" + text; }

TEST(LogMessage, WritesEnabledCategoriesInsideTheRuntime)
{
    s_logged.clear();
    logMessage(kLogPlayerLifeEvents, "no output yet\n");
    setLogOutput(1u << kLogPlayerLifeEvents, collect);
    logMessage(kLogPlayerLifeEvents, "without a heap\n");
    {
        ScopedHeap heap;
        logMessage(kLogPlayerLifeEvents, "Player paused [%s]\r\n", "stage");
        logMessage(kLogPlayerStats, "not enabled\n");
        logMessage(40, "no such category\n");
        std::string longText(5000, 'x');
        logMessage(kLogPlayerLifeEvents, "%s", longText.c_str());
    }
    setLogOutput(0, nullptr);
    // Just the two calls made under the heap in the enabled category arrive, and the 5000
    // characters are cut to 2047.
    EXPECT_EQ(s_logged, "2|Player paused [stage]\r\n2|" + std::string(2047, 'x'));
}

} // namespace
} // namespace tapestry
