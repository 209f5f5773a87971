/*
 * Keeps a process-wide record of live raster hosts and hands each host's memory pools and gradient
 * ramps to its callers. Construction and destruction add and remove the host under one mutex, and
 * isLive looks a pointer up under the same mutex without dereferencing it. Pools are built slot by
 * slot on request and stay owned by the host, so callers only borrow them. Ramps are plain heap
 * blocks that pass to the caller until given back.
 */
#include "runtime/render/raster/RasterHost.h"

#include "runtime/render/raster/GradientRamp.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/TempAlloc.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace tapestry {

struct RasterHost::PoolSet {
    std::unique_ptr<RRunAllocator> runs;
    std::unique_ptr<RActiveEdgeAllocator> edges;
    std::unique_ptr<TempAlloc> temp;
};

namespace {

// The hosts alive now, for the fills whose ramps are given back after their host went.
std::mutex& liveRasterHostsLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_set<const RasterHost*>& liveRasterHosts()
{
    static std::unordered_set<const RasterHost*> hosts;
    return hosts;
}

} // namespace

RasterHost::RasterHost()
    : m_pools(new PoolSet[kPoolCount])
{
    std::lock_guard<std::mutex> hold(liveRasterHostsLock());
    liveRasterHosts().insert(this);
}

RasterHost::~RasterHost()
{
    std::lock_guard<std::mutex> hold(liveRasterHostsLock());
    liveRasterHosts().erase(this);
}

bool RasterHost::isLive(const RasterHost* host)
{
    std::lock_guard<std::mutex> hold(liveRasterHostsLock());
    return liveRasterHosts().count(host) != 0;
}

RasterPools RasterHost::rasterPools(int32_t index, int32_t factor)
{
    if (index < 0 || index >= kPoolCount)
        return { nullptr, nullptr, nullptr };
    PoolSet& set = m_pools[index];
    // A new factor destroys the old run pool, so pointers to it or its runs must no longer be in
    // use. Asking for factor 4 and then 2 replaces the runs but keeps the same edge and temp
    // pools.
    if (!set.runs || set.runs->factor() != factor)
        set.runs = std::make_unique<RRunAllocator>(factor);
    if (!set.edges)
        set.edges = std::make_unique<RActiveEdgeAllocator>();
    if (!set.temp)
        set.temp = std::make_unique<TempAlloc>();
    return { set.runs.get(), set.edges.get(), set.temp.get() };
}

uint32_t* RasterHost::getGradientRamp(const GradientFill& fill)
{
    // Allocated with malloc because releaseGradientRamp hands the block to free; the two must
    // change together.
    auto* ramp = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kGradientRampSize));
    if (ramp)
        buildGradientRamp(fill.gradient, ramp, fill.flags & 3);
    return ramp;
}

void RasterHost::releaseGradientRamp(uint32_t* ramp) { std::free(ramp); }

} // namespace tapestry
