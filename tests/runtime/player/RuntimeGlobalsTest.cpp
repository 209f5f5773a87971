#include "runtime/player/RuntimeGlobals.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/platform/VmPlatform.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace tapestry {
namespace {

std::string s_output;

void captureOutput(const char* text) { s_output += text; }

bool fixedSource(void* buffer, size_t length)
{
    std::memset(buffer, 0x5a, length);
    return true;
}

TEST(RuntimeGlobals, StartUpSeedsTheGuardCookiesAndCreatesTheHeap)
{
    s_output.clear();
    mvmplus::setPlatformOutputHook(captureOutput);
    startRuntimeGlobals(fixedSource);
    ASSERT_NE(tbgc::GCHeap::instance(), nullptr);
    EXPECT_EQ(tbgc::listCookie(), 0x5a5a5a5au);
    EXPECT_EQ(tbgc::bitmapCookie(), 0x5a5a5a5au);
    EXPECT_EQ(tbgc::GCHeap::instance()->config().guardCookie, 0x5a5a5a5au);
    EXPECT_NE(s_output.find("Vector smash protection is enabled.\n"), std::string::npos);

    EXPECT_EQ(shutDownRuntimeGlobals(), 0u);
    EXPECT_EQ(tbgc::GCHeap::instance(), nullptr);
    EXPECT_EQ(tbgc::listCookie(), 0u);
    EXPECT_EQ(tbgc::bitmapCookie(), 0u);
    mvmplus::setPlatformOutputHook(nullptr);
}

TEST(RuntimeGlobals, TheSystemSourceFillsTheCookie)
{
    startRuntimeGlobals();
    ASSERT_NE(tbgc::GCHeap::instance(), nullptr);
    // Four random bytes: zero only once in four billion runs.
    EXPECT_NE(tbgc::listCookie(), 0u);
    shutDownRuntimeGlobals();
}

TEST(RuntimeGlobalsDeathTest, AFailingRandomSourceIsAFatalStop)
{
    auto failing = [](void*, size_t) { return false; };
    EXPECT_DEATH(startRuntimeGlobals(failing), "fatal: no random bytes for the guard cookie");
}

} // namespace
} // namespace tapestry
