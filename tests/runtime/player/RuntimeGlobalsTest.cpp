/*
 * Starts and shuts down the process-wide runtime state and checks what exists at each stage: heap
 * and guard cookies after start-up, the manager and platform globals after the first reference.
 * Each test that starts the state shuts it down again, because it would otherwise leak into the
 * next one. The random source can be passed in, which makes the cookies predictable.
 */
#include "runtime/player/RuntimeGlobals.h"
#include "runtime/foundation/containers/LumenString.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/player/CTGlobals.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace tapestry {
namespace {

std::string s_output;

void captureOutput(const char* text) { s_output += text; }

// Repeating one byte makes a four-byte cookie read 0x5a5a5a5a in either byte order.
bool fixedSource(void* buffer, size_t length)
{
    std::memset(buffer, 0x5a, length);
    return true;
}

TEST(RuntimeGlobals, StartUpSeedsTheGuardCookiesAndCreatesTheHeap)
{
    s_output.clear();
    // Installed before start-up, because the message looked for below is written during it.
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

TEST(RuntimeGlobals, TheFirstReferenceMakesTheRegistryAndWorkerPool)
{
    startRuntimeGlobals(fixedSource);
    CTGlobals* globals = CTGlobals::instance();
    ASSERT_NE(globals, nullptr);
    EXPECT_FALSE(globals->isInitialised());
    EXPECT_EQ(ASyncManager::instance(), nullptr);
    // Start-up only creates the globals object. The first acquire() brings up its parts, and the
    // matching release() takes them down before shutdown.
    globals->acquire();
    EXPECT_EQ(ASyncManager::instance(), &globals->asyncManager());
    EXPECT_EQ(platformGlobals(), globals);
    EXPECT_TRUE(globals->updateListsLock.isInitialised());
    BackgroundThreadManager& pool = globals->backgroundThreads();
    // With a single processor the worker pool is disabled.
    EXPECT_EQ(pool.isDisabled(), cpuCount() < 2);
    // The core string prints numbers through the older scripting model.
    LumenString number("");
    number.appendDouble(0.25);
    EXPECT_STREQ(number.buffer(), "0.25");
    globals->release();
    EXPECT_EQ(ASyncManager::instance(), nullptr);
    EXPECT_EQ(platformGlobals(), nullptr);

    shutDownRuntimeGlobals();
    EXPECT_EQ(CTGlobals::instance(), nullptr);
    EXPECT_EQ(ASyncManager::instance(), nullptr);
    EXPECT_EQ(platformGlobals(), nullptr);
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
    // The statement runs in a child process, so this one has nothing to shut down.
    EXPECT_DEATH(startRuntimeGlobals(failing), "fatal: no random bytes for the guard cookie");
}

} // namespace
} // namespace tapestry
