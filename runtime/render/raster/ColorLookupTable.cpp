/*
 * Turns a colour transform into four 256-entry byte tables and runs spans of pixels through them
 * in place. makeColorLookupTable picks a mode and fills the table; applyColorLookup branches on
 * that mode first, because it decides which fields may be read. In the alpha-only mode just the
 * multipliers are written, so the offsets and tables keep whatever they held before. Each colour
 * table is built from straight channel values, and the direct mode can index it with premultiplied
 * lanes only because the two are equal at full alpha.
 */
#include "runtime/render/raster/ColorLookupTable.h"

#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RRaster.h"

#include <algorithm>

namespace tapestry {

void buildChannelLookup(int32_t multiplier, int32_t offset, uint8_t* table)
{
    // The offset is scaled to 8.8 so that one running sum replaces a multiplication per entry.
    // With multiplier 128 and offset 10 the sum starts at 2560, and entry 100 is (2560 + 12800) >>
    // 8 = 60.
    int32_t value = offset * 256;
    for (int32_t i = 0; i < 256; ++i, value += multiplier)
        table[i] = static_cast<uint8_t>(std::clamp(value >> 8, 0, 255));
}

bool makeColorLookupTable(
    const RRaster& raster, const ColorTransform* transform, ColorLookupTable& out, bool translucent)
{
    if (!transform)
        return false;
    // Below content version 7 an alpha-only scale takes the full table path, even with multiplier
    // 256.
    const bool alphaScaleOnly = raster.contentVersion >= 7 && transform->isAlphaScaleOnly();
    if (alphaScaleOnly && transform->alphaMultiplier == 256)
        return false;
    out.multipliers[ColorLookupTable::kBlue] = transform->blueMultiplier;
    out.multipliers[ColorLookupTable::kGreen] = transform->greenMultiplier;
    out.multipliers[ColorLookupTable::kRed] = transform->redMultiplier;
    out.multipliers[ColorLookupTable::kAlpha] = transform->alphaMultiplier;
    if (alphaScaleOnly) {
        out.mode = ColorLookupTable::kAlphaOnly;
        return true;
    }
    out.offsets[ColorLookupTable::kBlue] = transform->blueOffset;
    out.offsets[ColorLookupTable::kGreen] = transform->greenOffset;
    out.offsets[ColorLookupTable::kRed] = transform->redOffset;
    out.offsets[ColorLookupTable::kAlpha] = transform->alphaOffset;
    // With a multiplier of at least 256 and no negative offset, alpha 255 maps to 255 again, so
    // opaque pixels stay opaque and the direct mode holds for them.
    bool changesAlpha = transform->alphaMultiplier < 256 || transform->alphaOffset < 0;
    out.mode = changesAlpha || translucent ? ColorLookupTable::kUnpremultiplied : ColorLookupTable::kDirect;
    buildChannelLookup(transform->redMultiplier, transform->redOffset, out.red);
    buildChannelLookup(transform->greenMultiplier, transform->greenOffset, out.green);
    buildChannelLookup(transform->blueMultiplier, transform->blueOffset, out.blue);
    buildChannelLookup(transform->alphaMultiplier, transform->alphaOffset, out.alpha);
    // A transparent pixel stays transparent whatever the alpha offset.
    out.alpha[0] = 0;
    return true;
}

void applyColorLookup(const ColorLookupTable& table, RGBI* span, int32_t n)
{
    if (table.mode == ColorLookupTable::kAlphaOnly) {
        // Each word carries two lanes 16 bits apart. With m at most 256 a byte lane yields at most
        // 255 * 256 = 65280, which cannot carry into its neighbour; the mask then drops the upper
        // lane's fraction bits that the shift moved down.
        auto m = static_cast<uint32_t>(std::clamp<int32_t>(table.multipliers[ColorLookupTable::kAlpha], 0, 256));
        for (int32_t i = 0; i < n; ++i) {
            span[i].blueGreen = (span[i].blueGreen * m >> 8) & 0x00ff00ff;
            span[i].redAlpha = (span[i].redAlpha * m >> 8) & 0x00ff00ff;
        }
        return;
    }
    // Lanes index the tables: out-of-range lanes are held to 255.
    auto lane = [](uint32_t v) { return std::min(v, 255u); };
    if (table.mode == ColorLookupTable::kDirect) {
        for (int32_t i = 0; i < n; ++i) {
            RGBI& p = span[i];
            p = RGBI::fromLanes(table.blue[lane(p.blue())], table.green[lane(p.green())], table.red[lane(p.red())],
                table.alpha[lane(p.alpha())]);
        }
        return;
    }
    if (!table.multipliers[ColorLookupTable::kBlue] && !table.multipliers[ColorLookupTable::kGreen]
        && !table.multipliers[ColorLookupTable::kRed]) {
        // Colour multipliers of 0 (a transform that keys a picture to one colour) make each colour
        // table a constant: the colours need not be unpremultiplied to be looked up.
        const uint32_t blue = table.blue[0], green = table.green[0], red = table.red[0];
        for (int32_t i = 0; i < n; ++i) {
            RGBI& p = span[i];
            // The new alpha premultiplies as t * (newAlpha + 1) >> 8, so 255 keeps t exact and 127
            // turns 200 into 100.
            const uint32_t newAlpha = table.alpha[lane(p.alpha())];
            p = newAlpha ? RGBI::fromLanes((blue + blue * newAlpha) >> 8, (green + green * newAlpha) >> 8,
                    (red + red * newAlpha) >> 8, newAlpha)
                         : RGBI { 0, 0 };
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        RGBI& p = span[i];
        uint32_t a = lane(p.alpha());
        uint32_t newAlpha = table.alpha[a];
        // This exit also covers a = 0, since alpha[0] is 0, so UnpremultiplyTable is not read at 0
        // below.
        if (!newAlpha) {
            p = { 0, 0 };
            continue;
        }
        auto map = [&](uint32_t c, const uint8_t* channel) {
            // A colour lane larger than its alpha unpremultiplies beyond 255, hence the second
            // clamp before indexing.
            uint32_t t = channel[lane(a < 255 ? c * UnpremultiplyTable[a] >> 8 : c)];
            return (t + t * newAlpha) >> 8;
        };
        p = RGBI::fromLanes(map(p.blue(), table.blue), map(p.green(), table.green), map(p.red(), table.red), newAlpha);
    }
}

} // namespace tapestry
