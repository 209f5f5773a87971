#pragma once

#include "runtime/render/raster/RasterHost.h"

namespace tapestry::testing {

// A raster host with a settable content version that counts abort requests.
class TestRasterHost final : public RasterHost {
public:
    explicit TestRasterHost(int32_t version = 10)
        : m_version(version)
    {
    }
    int32_t contentVersion() const override { return m_version; }
    bool usesVersion8Rules() const override { return m_version >= 8; }
    void requestAbort() override { ++aborts; }
    BackgroundThreadManager* backgroundThreads() const override { return pool; }
    void setContentVersion(int32_t version) { m_version = version; }

    int aborts = 0;
    // The worker pool of banded paints (none: single pass).
    BackgroundThreadManager* pool = nullptr;

private:
    int32_t m_version;
};

} // namespace tapestry::testing
