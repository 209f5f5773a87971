#include "runtime/text/distancefield/CrispContext.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tapestry {

namespace {

// The matrix of rotated text: scale, then rotate by angle about the pivot.
// Only the matrix of the render parameters is written.
CrispRenderParams rotatedMatrix(const CrispTextParams& text, float sx, float sy, float offsetX, float offsetY)
{
    CrispRenderParams m;
    if (sx == 0 && sy == 0) {
        m.tx = text.x;
        m.ty = text.y;
        return m;
    }
    float c = float(std::cos(double(text.angle)));
    float s = float(std::sin(double(text.angle)));
    m.m00 = sx * c;
    m.m01 = -sy * s;
    m.m10 = sx * s;
    m.m11 = sy * c;
    float ax = -sx * offsetX - (text.pivotX - text.x);
    float ay = -sy * offsetY - (text.pivotY - text.y);
    m.tx = text.pivotX + c * ax - s * ay;
    m.ty = text.pivotY + s * ax + c * ay;
    return m;
}

// The scale that makes a length (unit-square units) a whole number of pixels, or of thirds of a
// pixel; the scale itself when the length is 0 or would snap to 0.
float snappedScale(float scale, float length, bool thirds, float roundingBias)
{
    if (length == 0)
        return scale;
    float pixels = scale * length;
    float snapped = thirds ? std::trunc(3 * pixels + 0.5f) / 3 : std::trunc(pixels + roundingBias);
    return snapped != 0 ? scale * snapped / pixels : scale;
}

// The shift that puts an edge at e on a pixel boundary, in (-0.5, 0.5]; with thirds, moved by a
// third towards 0 when that leaves it smaller, choosing sub-pixel phase 0 or 2.
float snapShift(float e, int32_t versionFlag, bool thirds, int32_t& phase)
{
    float s = versionFlag == 1 ? std::floor(e) + 0.5f - e : 0.495f - (e - std::floor(e));
    if (s <= -0.5f)
        s += 1;
    else if (s > 0.5f)
        s -= 1;
    if (thirds) {
        if (s < -1.0f / 6) {
            s += 1.0f / 3;
            phase = 2;
        } else if (s >= 1.0f / 6) {
            s -= 1.0f / 3;
            phase = 0;
        }
    }
    return s;
}

// The smallest coordinate of the unit square's corners under a linear map (0 included).
float cornerMin(float a, float b) { return std::min({ 0.0f, a, b, a + b }); }
float cornerMax(float a, float b) { return std::max({ 0.0f, a, b, a + b }); }

// The image's origin on one axis: the left edge of the box with a sixth of a pixel to spare when
// the axis has sub-pixel phases, else rounded.
int32_t imageOrigin(float translation, float low, bool phases)
{
    float origin = std::floor(translation + low + (phases ? 1.0f / 6 : 0.5f));
    if (!(origin >= float(INT32_MIN) && origin <= float(INT32_MAX)))
        return 0;
    return int32_t(origin);
}

// The image size on one axis: the box with 5/3 of a pixel to spare on a phase axis (every phase
// fits), else 1. Boxes that do not fit a 16-bit size give 0.
uint16_t imageSize(float low, float high, bool phases)
{
    if (low == high)
        return 0;
    float size = std::trunc(high - low + (phases ? 5.0f / 3 : 1.0f));
    if (!(size >= 0 && size <= 65535))
        return 0;
    return uint16_t(size);
}

} // namespace

void CrispContext::placeGlyph(const CrispGlyph* glyph, const CrispTextParams& text, CrispRenderParams& render,
    CrispPlacement& placement, CrispScales& scales, CrispPlacementMetrics* metrics, int32_t versionFlag)
{
    if (!glyph) {
        placement.width = 0;
        placement.height = 0;
        return;
    }
    bool lcdH = text.lcdMode == kCrispSubpixelColour || text.lcdMode == kCrispSubpixelHorizontal;
    bool lcdV = text.lcdMode == kCrispSubpixelVertical || text.lcdMode == kCrispSubpixelVertical2;
    bool fit = (text.gridFit == kCrispGridFitPixel || text.gridFit == kCrispGridFitSubpixel) && text.angle == 0;
    bool subFit = fit && text.gridFit == kCrispGridFitSubpixel;
    bool hPhase = subFit ? (text.lcdMode == kCrispGrey || lcdH) : lcdH;

    float pixelSize = text.dpi == 72 ? text.size : text.size * float(text.dpi) * (1.0f / 72);
    float k = pixelSize / glyph->emSize;
    float sx = k * text.scaleX;
    float sy = k * text.scaleY;
    float sxSnapped = sx;
    float sySnapped = sy;
    float stemEdge = 0;
    float basePos = 0;
    bool stemSnap = false;
    bool baselineSnap = false;

    CrispRenderParams m;
    if (text.angle != 0) {
        m = rotatedMatrix(text, sx, sy, glyph->offsetX, glyph->offsetY);
    } else {
        if (fit && (glyph->alignFlags & kCrispAlignStem)) {
            stemSnap = true;
            stemEdge = glyph->emSize * glyph->stemX + glyph->offsetX;
            sxSnapped = snappedScale(sx, glyph->emSize * glyph->stemSpacing, subFit && hPhase, 0.5f);
        }
        if (fit && (glyph->alignFlags & kCrispAlignHeight)) {
            baselineSnap = true;
            basePos = glyph->emSize * glyph->baseline + glyph->offsetY;
            // A height rounds up from a fraction of 0.2.
            sySnapped = snappedScale(sy, glyph->emSize * glyph->height, subFit && lcdV, 0.8f);
        }
        m.m00 = sxSnapped;
        m.m11 = sySnapped;
        m.tx = text.x - sxSnapped * glyph->offsetX;
        m.ty = text.y - sySnapped * glyph->offsetY;
    }
    if (versionFlag == 1) {
        m.tx -= 0.5f;
        m.ty -= 0.5f;
    }
    float shiftX = 0;
    float shiftY = 0;
    if (fit) {
        int32_t phase = 1;
        if (stemSnap) {
            shiftX = snapShift(sxSnapped * stemEdge + m.tx, versionFlag, subFit && hPhase, phase);
            m.tx += shiftX;
        }
        if (baselineSnap) {
            m.ty += (sy - sySnapped) * (basePos - glyph->offsetY);
            shiftY = snapShift(sySnapped * basePos + m.ty, versionFlag, subFit && lcdV, phase);
            m.ty += shiftY;
        }
        placement.phase = phase;
    }

    float xmin = cornerMin(m.m00, m.m01);
    float xmax = cornerMax(m.m00, m.m01);
    float ymin = cornerMin(m.m11, m.m10);
    float ymax = cornerMax(m.m11, m.m10);
    placement.width = imageSize(xmin, xmax, hPhase);
    placement.height = imageSize(ymin, ymax, lcdV);
    placement.originX = imageOrigin(m.tx, xmin, hPhase);
    placement.originY = imageOrigin(m.ty, ymin, lcdV);
    if (!std::isfinite(k)) {
        placement.width = 0;
        placement.height = 0;
    }
    m.tx -= float(placement.originX);
    m.ty -= float(placement.originY);
    if (text.angle == 0 && text.gridFit == kCrispGridFitOutline) {
        // The outline is drawn at the whole-pixel position; the image keeps the unrounded origin.
        m.tx += std::floor(text.x + 0.5f) - text.x;
        m.ty += std::floor(text.y + 0.5f) - text.y;
    }

    render = m;
    render.lcdMode = text.lcdMode;
    render.gridFit = text.angle == 0 ? text.gridFit : kCrispGridFitNone;
    render.outsideCutoff = text.outsideCutoff;
    render.insideCutoff = text.insideCutoff;
    render.reserved3 = 1.0f;
    render.reserved4 = 1.0f;
    render.filter = text.filter;
    render.fringeStrength = text.fringeStrength;
    render.pixelScale = k;

    float g = glyph->scale;
    scales = { g * sx, g * sy, g * sxSnapped, g * sySnapped, shiftX, shiftY };
    if (metrics) {
        uint32_t flags = 0;
        const std::pair<bool, CrispPlacementFlags> bits[] = { { fit, kCrispPlacedFit }, { hPhase, kCrispPlacedPhaseX },
            { lcdV, kCrispPlacedPhaseY }, { subFit, kCrispPlacedSubpixelFit }, { stemSnap, kCrispPlacedStemSnap },
            { baselineSnap, kCrispPlacedBaselineSnap } };
        for (auto [set, bit] : bits)
            flags |= set ? uint32_t(bit) : 0;
        *metrics = { flags, stemEdge, basePos, glyph->offsetX, glyph->offsetY, sxSnapped, sySnapped, sy, g * sx, g * sy,
            g * sxSnapped, g * sySnapped };
    }
}

void CrispContext::placeOutline(const CrispOutline* outline, const CrispTextParams& text, CrispRenderParams& render,
    CrispPlacement& placement, CrispScales& scales, CrispPlacementMetrics* metrics, int32_t versionFlag)
{
    if (!outline) {
        placeGlyph(nullptr, text, render, placement, scales, metrics, versionFlag);
        return;
    }
    CrispGlyph header;
    computeGlyphNormalization(*outline, header);
    placeGlyph(&header, text, render, placement, scales, metrics, versionFlag);
}

void CrispContext::placeCachedGlyph(const CrispTextParams& text, const CrispPlacementMetrics& stored,
    CrispPlacement& placement, CrispScales& scales, int32_t versionFlag)
{
    float sxSnapped = stored.snappedScaleX;
    float sySnapped = stored.snappedScaleY;
    CrispRenderParams m;
    if (text.angle != 0 && sxSnapped != 0 && sySnapped != 0) {
        m = rotatedMatrix(text, sxSnapped, sySnapped, stored.offsetX, stored.offsetY);
    } else {
        m.m00 = sxSnapped;
        m.m11 = sySnapped;
        m.tx = text.x - sxSnapped * stored.offsetX;
        m.ty = text.y - sySnapped * stored.offsetY;
    }
    if (versionFlag == 1) {
        m.tx -= 0.5f;
        m.ty -= 0.5f;
    }
    uint32_t flags = stored.flags;
    bool phaseX = flags & kCrispPlacedPhaseX;
    bool phaseY = flags & kCrispPlacedPhaseY;
    bool subFit = flags & kCrispPlacedSubpixelFit;
    float shiftX = 0;
    float shiftY = 0;
    if (flags & kCrispPlacedFit) {
        int32_t phase = 1;
        if (flags & kCrispPlacedStemSnap) {
            shiftX = snapShift(sxSnapped * stored.stemEdge + m.tx, versionFlag, phaseX && subFit, phase);
            m.tx += shiftX;
        }
        if (flags & kCrispPlacedBaselineSnap) {
            m.ty += (stored.scaleY - sySnapped) * (stored.basePos - stored.offsetY);
            shiftY = snapShift(sySnapped * stored.basePos + m.ty, versionFlag, phaseY && subFit, phase);
            m.ty += shiftY;
        }
        placement.phase = phase;
    }
    placement.originX = imageOrigin(m.tx, cornerMin(m.m00, m.m01), phaseX);
    placement.originY = imageOrigin(m.ty, cornerMin(m.m11, m.m10), phaseY);
    scales = { stored.glyphScaleX, stored.glyphScaleY, stored.glyphSnappedScaleX, stored.glyphSnappedScaleY, shiftX,
        shiftY };
}

} // namespace tapestry
