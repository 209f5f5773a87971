#pragma once

#include "runtime/foundation/platform/BackgroundThread.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tapestry {

// At most this many workers serve one operation.
inline constexpr int32_t kMaxBandWorkers = 15;

// Splits rows [0, rows) into bands over the worker pool: with n workers acquired (at most 15, never
// more than rows - 1, none without a pool) each worker gets rows / (n + 1) rows and the calling
// thread runs the last band, which absorbs the remainder, then waits for every worker.
// makeBand(first, last) makes a band's job; run does one on this thread. The job type's work
// function must be registered before the call.
template <typename Job, typename MakeBand, typename Run>
void runBanded(BackgroundThreadManager* pool, int32_t jobType, int32_t rows, MakeBand makeBand, Run run)
{
    BackgroundThread* workers[kMaxBandWorkers];
    int32_t count = 0;
    if (pool && rows > 1)
        count = pool->acquireThreads(std::min(kMaxBandWorkers, rows - 1), workers, false);
    int32_t band = rows / (count + 1);
    std::vector<Job> jobs;
    jobs.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        jobs.push_back(makeBand(i * band, (i + 1) * band));
        workers[i]->post(jobType, &jobs.back());
    }
    Job last = makeBand(count * band, rows);
    run(last);
    for (int32_t i = 0; i < count; ++i)
        workers[i]->waitIdle();
}

} // namespace tapestry
