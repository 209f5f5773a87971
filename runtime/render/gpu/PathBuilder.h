#pragma once

#include <cstdint>

namespace tapestry {

class ShapePath;

// The GPU renderer's shape builder. The render pass sets it up around masks: while a mask is built
// every shape is drawn with one fill, optionally under a forced fill rule. Drawing content is built
// through it: begin, then segments in integer twips under the selected fill (fill 0, by id from 1;
// 0 none) and line style (by id from 1; 0 none), then finish, which answers the shape (null when
// none could be made).
class PathBuilder {
public:
    virtual ~PathBuilder() = default;
    virtual void begin(int32_t, int32_t) { }
    virtual void setFill0(int32_t, int32_t) { }
    // The fill on the other side of the edges that follow (shape records give both).
    virtual void setFill1(int32_t, int32_t) { }
    virtual void setLine(int32_t) { }
    virtual void moveTo(int32_t, int32_t) { }
    virtual void lineTo(int32_t, int32_t) { }
    virtual void curveTo(int32_t, int32_t, int32_t, int32_t) { }
    virtual ShapePath* finish() { return nullptr; }
    // 1: every path of a shape is drawn with a single fill; 0: with its own fills.
    virtual void setSingleFill(int32_t on) = 0;
    // With on set, every path uses the rule (0 non-zero, 1 even-odd) instead of its own.
    virtual void setFillRuleOverride(int32_t on, int32_t rule) = 0;
    // 1: the coordinates may reach beyond ±32767 units (curve splits then compute wide).
    virtual void setWideCoordinates(int32_t) { }
    // 1: the shapes built draw from client arrays only.
    virtual void setNoGpuBuffers(int32_t) { }
};

} // namespace tapestry
