#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

class BackgroundThreadManager;
class RActiveEdgeAllocator;
class RColor;
class RRunAllocator;
class TelemetrySink;
class TempAlloc;
struct GradientFill;

// The three per-thread pools of one pool index.
struct RasterPools {
    RRunAllocator* runs;
    RActiveEdgeAllocator* edges;
    TempAlloc* temp;
};

// What a raster needs of the player that owns it: the content version, the abort request, the
// telemetry sink and the bitmap cache; the host also keeps the per-thread pools (index 0 for the
// painting thread, 1-15 for band workers), made on first use.
class RasterHost {
public:
    static constexpr int32_t kPoolCount = 16;

    RasterHost();
    virtual ~RasterHost();
    RasterHost(const RasterHost&) = delete;
    RasterHost& operator=(const RasterHost&) = delete;

    // The movie-file version that governs behaviour.
    virtual int32_t contentVersion() const = 0;
    // Whether the version-8 rules apply (float matrices).
    virtual bool usesVersion8Rules() const = 0;
    // Stops further playing of the content (a malformed shape was handed to a raster).
    virtual void requestAbort() = 0;
    virtual TelemetrySink* telemetry() const { return nullptr; }
    // The worker pool that paints raster bands (none: every paint runs on the calling thread).
    virtual BackgroundThreadManager* backgroundThreads() const { return nullptr; }
    // Whether large paints may be split into bands over the worker pool.
    virtual bool multiThreadedRaster() const { return true; }
    // A bitmap fill was added to a raster: its cache entry is used this frame.
    virtual void touchBitmapCache(const RColor&) { }
    // The 257-entry ramp of a gradient fill's stops (buildGradientRamp). The player shares one ramp
    // per distinct stop list among its fills; this base builds one for every fill. Null when memory
    // runs out. Each ramp got is given back once, with releaseGradientRamp.
    virtual uint32_t* getGradientRamp(const GradientFill& fill);
    virtual void releaseGradientRamp(uint32_t* ramp);
    // Whether the host is still alive: a fill's cached ramp can outlive the stage whose host made it
    // (a display object off the display list is finalized after the stage closed). A ramp whose host
    // is gone is freed as this base allocates it.
    static bool isLive(const RasterHost* host);

    // The pools of an index; the run pool is made again when the factor changed since it was made.
    // Null pools when the index is out of range or memory runs out.
    RasterPools rasterPools(int32_t index, int32_t factor);

private:
    struct PoolSet;
    std::unique_ptr<PoolSet[]> m_pools;
};

} // namespace tapestry
