#include "platform/ios/PlatformTextHelper.h"

#include <mutex>

namespace tapestry {

namespace {

std::mutex g_lock;
PlatformTextHelper* g_helper = nullptr;

} // namespace

PlatformTextHelper* getPlatformTextHelper()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_helper)
        g_helper = new PlatformTextHelper();
    return g_helper;
}

void releasePlatformTextHelper()
{
    std::lock_guard<std::mutex> guard(g_lock);
    delete g_helper;
    g_helper = nullptr;
}

} // namespace tapestry
