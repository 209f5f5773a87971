#pragma once

#include "runtime/foundation/memory/GCThreadLocal.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <atomic>
#include <cstdint>

namespace tapestry {

class Crisp;

// The VM's cache sizes (the administrator configuration may change them).
struct CacheSizes {
    uint16_t bindings = 32;
    uint16_t metadata = 1;
    uint16_t methods = 32;
};

// The platform's part of the runtime globals (the player core's CTGlobals derives from it). The platform
// services that need the globals (shared-memory segments, TLS) reach them through platformGlobals().
class PlatformGlobals {
public:
    // Runs initPlatformFields.
    PlatformGlobals();
    ~PlatformGlobals();
    PlatformGlobals(const PlatformGlobals&) = delete;
    PlatformGlobals& operator=(const PlatformGlobals&) = delete;

    // Clears the security flags, sets the default cache sizes, creates the two lock-depth slots (this
    // thread's value 0) and constructs the two locks, whose mutexes initPlatformGlobals creates.
    void initPlatformFields();

    bool localSecurityEnforcement[3] {};
    CacheSizes cacheSizes;
    // Each thread's nesting depth of the shared-memory segment locks: the segment shared by all users,
    // the per-user segment.
    tbgc::GCThreadLocal<long> sharedSegmentLockDepth;
    tbgc::GCThreadLocal<long> userSegmentLockDepth;
    // Taken by the player core around its display-update and movie-stream lists, and around its
    // trace output.
    PlatformCriticalSection updateListsLock;
    PlatformCriticalSection outputLock;
    // The glyph cache context of advanced anti-aliasing that every player's text shares: made by the
    // first text that needs it under updateListsLock, destroyed by the text library's release hook at
    // the teardown (runtime/text/antialias).
    std::atomic<Crisp*> glyphCache { nullptr };
};

// The process's platform globals while they are started, else null.
PlatformGlobals* platformGlobals();

// Start-up of the global context: records the globals as the process's, sets the time base and
// creates the mutexes of the two locks.
void initPlatformGlobals(PlatformGlobals* globals);
// Teardown: forgets the globals and destroys the two mutexes.
void destroyPlatformGlobals(PlatformGlobals* globals);

} // namespace tapestry
