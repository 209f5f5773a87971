/*
 * Follows one PlatformGlobals object from its defaults through initPlatformGlobals to
 * destroyPlatformGlobals, checking which locks exist at each stage.
 */
#include "runtime/foundation/platform/PlatformGlobals.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(PlatformGlobals, StartUpRecordsTheGlobalsAndCreatesTheirLocks)
{
    PlatformGlobals globals;
    EXPECT_EQ(globals.cacheSizes.bindings, 32);
    EXPECT_EQ(globals.cacheSizes.metadata, 1);
    EXPECT_EQ(globals.cacheSizes.methods, 32);
    for (bool flag : globals.localSecurityEnforcement)
        EXPECT_FALSE(flag);
    // The depth counters work straight after construction, whereas the locks wait for
    // initPlatformGlobals.
    EXPECT_TRUE(globals.sharedSegmentLockDepth.created());
    EXPECT_TRUE(globals.userSegmentLockDepth.created());
    EXPECT_EQ(globals.sharedSegmentLockDepth.get(), 0);
    EXPECT_FALSE(globals.updateListsLock.isInitialised());

    initPlatformGlobals(&globals);
    // The process-wide pointer refers to this very object, not a copy, so the object must outlive
    // its registration.
    EXPECT_EQ(platformGlobals(), &globals);
    EXPECT_TRUE(globals.updateListsLock.isInitialised());
    EXPECT_TRUE(globals.outputLock.isInitialised());

    destroyPlatformGlobals(&globals);
    // Destroying clears the pointer too, so no stale address is left behind.
    EXPECT_EQ(platformGlobals(), nullptr);
    EXPECT_FALSE(globals.updateListsLock.isInitialised());
    EXPECT_FALSE(globals.outputLock.isInitialised());
}

} // namespace
} // namespace tapestry
