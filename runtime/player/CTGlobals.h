#pragma once

#include "runtime/foundation/platform/PlatformGlobals.h"

namespace tapestry {

class ASyncManager;
class BackgroundThreadManager;

// The process-wide runtime globals: the managers every player shares and the platform's fields.
// One exists while the runtime is started (startRuntimeGlobals).
class CTGlobals final : public PlatformGlobals {
public:
    // Creates the message registry first, then the platform globals and the worker pool.
    CTGlobals();
    // Cancels every message target early, then tears down in reverse order; the registry goes last.
    ~CTGlobals();

    static CTGlobals* instance();

    ASyncManager& asyncManager() { return *m_asyncManager; }
    BackgroundThreadManager& backgroundThreads() { return *m_backgroundThreads; }

private:
    ASyncManager* m_asyncManager;
    BackgroundThreadManager* m_backgroundThreads = nullptr;
};

} // namespace tapestry
