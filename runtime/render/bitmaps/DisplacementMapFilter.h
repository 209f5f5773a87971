#pragma once

#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/raster/SPOINT.h"

#include <memory>

namespace tapestry {

class BitmapDataSurface;
struct FilterPixels;

// Moves pixels by a map bitmap: the map pixel under an output pixel gives, through componentX and
// componentY, channel values cx and cy, and the output takes the source sampled bilinearly at
// (x + (cx - 128) * scaleX / 256, y + (cy - 128) * scaleY / 256). Positions outside the source wrap,
// clamp, keep the undisplaced position (ignore) or take the colour, by mode; where the map does not
// reach, the source is copied unchanged.
class DisplacementMapFilter final : public BitmapFilter {
public:
    enum Mode : int32_t { kWrap = 0, kClamp = 1, kIgnore = 2, kColour = 3 };
    // Channel codes of componentX and componentY; other values displace nothing on that axis.
    enum Component : int32_t { kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8 };

    DisplacementMapFilter() = default;
    ~DisplacementMapFilter() override;

    int32_t apiClassCode() const override { return 36; }
    int32_t typeId() const override { return kDisplacementMap; }
    const char* className() const override { return "lumen.filters.DisplacementMapFilter"; }
    void outputBounds(const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor,
        const FilterScale& scale) const override;
    bool apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
        const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool) override;
    bool applyBand(const FilterJob& job) const override;
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

    // The counted map (null for none); setting it forgets the cached deviations. hostKeeper keeps
    // what the map's surface needs to be released (its host) for as long as the map is held; it is
    // let go after the map.
    BitmapDataSurface* map() const { return m_map; }
    void setMap(BitmapDataSurface* map, std::shared_ptr<void> hostKeeper = {});
    // Copies every parameter of other, retaining the same map and its host.
    void assign(const DisplacementMapFilter& other);
    // Scans the map for the largest |channel - 128| of each component (unpremultiplied values) and
    // caches them; nothing without map pixels.
    void computeMaxDisplacement() const;
    // The pixels at (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1) of a width x height source under
    // the mode: wrapped, clamped (clamp and ignore), or outside taken as the colour; zeros for any
    // other mode.
    static void sample2x2(const FilterPixels& pixels, int64_t x, int64_t y, int32_t width, int32_t height, int32_t mode,
        uint32_t colour, uint32_t out[4]);

    SPOINT mapPoint { 0, 0 };
    int32_t componentX = 0;
    int32_t componentY = 0;
    // -65535..65535.
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    int32_t mode = kWrap;
    // Unpremultiplied ARGB for mode kColour.
    uint32_t colour = 0;
    // The caches: colour premultiplied at the last application and the map's largest deviations.
    mutable uint32_t premultipliedColour = 0;
    mutable int32_t maxDevX = 0;
    mutable int32_t maxDevY = 0;
    mutable bool maxDevComputed = false;

private:
    BitmapDataSurface* m_map = nullptr;
    std::shared_ptr<void> m_mapHostKeeper;
};

// A scale written by a script, held to -65535..65535, in single precision.
float displacementScaleFromNumber(double value);
// The mode of a text, matched exactly: "clamp" 1, "ignore" 2, "color" 3, anything else 0 (wrap).
int32_t displacementModeFromText(const char* text);
// The text of a mode: "wrap", "clamp", "ignore", "color" for 0 to 3, "unknown" for any other code.
const char* displacementModeName(int32_t mode);

} // namespace tapestry
