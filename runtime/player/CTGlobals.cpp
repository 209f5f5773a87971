#include "runtime/player/CTGlobals.h"

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/foundation/platform/NetworkASync.h"

#include <atomic>

namespace tapestry {

namespace {
std::atomic<CTGlobals*> s_instance { nullptr };
}

CTGlobals::CTGlobals()
    : m_asyncManager(new ASyncManager)
{
    initPlatformGlobals(this);
    m_backgroundThreads = new BackgroundThreadManager;
    s_instance.store(this);
}

CTGlobals::~CTGlobals()
{
    s_instance.store(nullptr);
    m_asyncManager->cancelAll();
    delete m_backgroundThreads;
    destroyPlatformGlobals(this);
    delete m_asyncManager;
}

CTGlobals* CTGlobals::instance() { return s_instance.load(); }

} // namespace tapestry
