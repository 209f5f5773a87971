#pragma once

#include <cstdint>

namespace tapestry {

// The GPU renderer's shape builder as the render pass sets it up around masks: while a mask is
// built every shape is drawn with one fill, optionally under a forced fill rule.
class PathBuilder {
public:
    virtual ~PathBuilder() = default;
    // 1: every path of a shape is drawn with a single fill; 0: with its own fills.
    virtual void setSingleFill(int32_t on) = 0;
    // With on set, every path uses the rule (0 non-zero, 1 even-odd) instead of its own.
    virtual void setFillRuleOverride(int32_t on, int32_t rule) = 0;
};

} // namespace tapestry
