#pragma once

#include <cstdint>

namespace tapestry {

// A display node as the render reports see it.
class TelemetryRenderNode {
public:
    // The instance name as UTF-8, or null when it is not a string.
    virtual const char* telemetryName() = 0;
    // The class name of the node's script object, or null.
    virtual const char* telemetrySymbolName() = 0;
    virtual bool telemetryChanged() = 0;
    virtual void clearTelemetryChanged() = 0;
    // The node owning the cached surface this node draws into, or null.
    virtual TelemetryRenderNode* telemetrySurfaceOwner() = 0;
    // The supersampling factor of the raster the node draws into (1 when none).
    virtual int32_t telemetrySupersampling() = 0;

protected:
    ~TelemetryRenderNode() = default;
};

} // namespace tapestry
