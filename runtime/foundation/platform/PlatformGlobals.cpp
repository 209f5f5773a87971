/*
 * Splits the globals' lifetime in two: constructor and destructor manage the per-thread depth
 * slots, while initPlatformGlobals and destroyPlatformGlobals publish or withdraw the object and
 * manage its mutexes.
 */
#include "runtime/foundation/platform/PlatformGlobals.h"

#include "runtime/foundation/platform/Clock.h"

#include <atomic>

namespace tapestry {

namespace {

std::atomic<PlatformGlobals*> s_platformGlobals { nullptr };

void createLockDepthSlot(tbgc::GCThreadLocal<long>& slot)
{
    slot.create();
    slot.set(0);
}

} // namespace

PlatformGlobals::PlatformGlobals() { initPlatformFields(); }

// Leaves the two mutexes alone: destroyPlatformGlobals reaches them through the object, so it has
// to run before this.
PlatformGlobals::~PlatformGlobals()
{
    sharedSegmentLockDepth.destroy();
    userSegmentLockDepth.destroy();
}

void PlatformGlobals::initPlatformFields()
{
    for (bool& flag : localSecurityEnforcement)
        flag = false;
    cacheSizes = CacheSizes {};
    createLockDepthSlot(sharedSegmentLockDepth);
    createLockDepthSlot(userSegmentLockDepth);
}

PlatformGlobals* platformGlobals() { return s_platformGlobals.load(); }

void initPlatformGlobals(PlatformGlobals* globals)
{
    s_platformGlobals.store(globals);
    initTimeBase();
    globals->updateListsLock.init();
    globals->outputLock.init();
}

void destroyPlatformGlobals(PlatformGlobals* globals)
{
    // Withdrawn first: from here on PlatformSharedSegment::lock() finds null and returns 0 without
    // reading the depth slots.
    s_platformGlobals.store(nullptr);
    globals->updateListsLock.destroyMutex();
    globals->outputLock.destroyMutex();
}

} // namespace tapestry
