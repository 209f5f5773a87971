#pragma once

#include "runtime/foundation/platform/BackgroundThread.h"

#include <chrono>
#include <memory>
#include <thread>

namespace tapestry {

// A pool of the given size whose workers have started (they start asynchronously; one always stays
// free for other callers).
inline std::unique_ptr<BackgroundThreadManager> readyPool(int32_t processors)
{
    auto pool = std::make_unique<BackgroundThreadManager>(processors);
    for (int i = 0; i < 500 && pool->acquireThreads(15, nullptr, false) < processors - 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pool;
}

} // namespace tapestry
