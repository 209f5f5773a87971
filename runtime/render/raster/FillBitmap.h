#pragma once

#include <cstdint>

namespace tapestry {

// A bitmap store as a bitmap fill sees it: its guarded size and whether its pixels carry alpha. The
// stores implement it.
class FillBitmap {
public:
    virtual ~FillBitmap() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual bool hasAlpha() const = 0;
};

} // namespace tapestry
