#pragma once

#include <cstdint>

namespace tapestry {

// Where a path is replayed for the GPU renderer: integer twips, with the sink's own fill and line
// style indices (0 selects none).
class PathSink {
public:
    virtual ~PathSink() = default;
    virtual void setFill(int32_t index, int32_t evenOdd) = 0;
    virtual void setLineStyle(int32_t index) = 0;
    virtual void moveTo(int32_t x, int32_t y) = 0;
    virtual void lineTo(int32_t x, int32_t y) = 0;
    virtual void curveTo(int32_t controlX, int32_t controlY, int32_t x, int32_t y) = 0;
};

} // namespace tapestry
