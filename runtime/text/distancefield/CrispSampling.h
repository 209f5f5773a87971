#pragma once

#include "runtime/text/distancefield/CrispRecords.h"

namespace tapestry {

class CrispContext;

// The steps behind CrispContext::renderGlyph and the alignment analysis.

// A grid of float samples of the signed distance to an outline (positive inside, in pixels).
// Sample (c, r) sits at pixel position (c * xStep, r * yStep). Samples start at -1000.
struct CrispSampleGrid {
    int32_t width;
    int32_t height;
    float xStep;
    float yStep;
    float xScale; // samples per pixel
    float yScale;
    float* samples;
};

constexpr float kCrispFarOutside = -1000.0f;

// A new grid (samples filled with -1000) with the given steps, or null.
CrispSampleGrid* createSampleGrid(int32_t width, int32_t height, float xStep, float yStep, float xScale, float yScale);
void freeSampleGrid(CrispSampleGrid* grid);

// An outline in image pixels, curves flattened into lines (commands of kinds 0 and 1 only).
struct CrispDeviceOutline {
    uint32_t kind;
    float strokeWidth; // device pixels; 0 for filled outlines
    uint32_t commandCount;
    CrispCommand* commands;
};

// The glyph mapped by the render matrix, grid-fitted when gridFit is 3, curves flattened. Null when
// memory runs out or a fitter refuses the outline. Freed with sysFree.
CrispDeviceOutline* buildDeviceOutline(const CrispGlyph& glyph, const CrispRenderParams& render);
// The number of lines a quadratic curve from p0 over c to p2 becomes.
uint32_t crispCurveSegmentCount(float p0x, float p0y, float cx, float cy, float p2x, float p2y);

// Writes minus the distance to the outline's segments and vertices into the band of radius
// max(|outsideCutoff|, |insideCutoff|) around them, keeping the smallest distance per sample.
void sampleSegmentDistances(const CrispDeviceOutline& outline, const CrispRenderParams& render, CrispSampleGrid& grid);
void sampleVertexDistance(float x, float y, CrispSampleGrid& grid, float radius);
// Negates the samples inside the outline by the nonzero winding rule. False without memory.
bool applyNonzeroWinding(const CrispDeviceOutline& outline, CrispSampleGrid& grid);
// Turns the samples into the image's pixels (grey bytes in mode 0, 0xFFRRGGBB words in mode 1).
void mapDistanceToCoverage(const CrispSampleGrid& grid, const CrispRenderParams& render, CrispImage& image);
// The coverage of one sample value in grey (truncating) or sub-pixel (rounding) mode.
int32_t crispCoverage(float value, float outsideCutoff, float insideCutoff, bool rounded);
// The luminance fringe limiter of one sub-pixel pixel; m is the permitted deviation.
void limitCrispFringe(int32_t& red, int32_t& green, int32_t& blue, int32_t m);

// The body of CrispContext::renderGlyph.
void renderCrispGlyph(const CrispGlyph* glyph, const CrispRenderParams& render, CrispImage* image);

// The measuring raster of the alignment analysis: signed distances (positive inside) of the glyph
// on a width x height grid covering the unit square, with the band radius cutoff.
void rasterizeSignedDistance(const CrispGlyph* glyph, float cutoff, float* samples, int32_t width, int32_t height);

// Grid fitting, in image pixels: rewrite the commands in place. False refuses the outline.
bool gridFitFilledOutline(CrispCommand* commands, uint32_t commandCount, float pixelScale);
bool gridFitStrokedOutline(
    CrispCommand* commands, uint32_t commandCount, float& strokeWidth, float x0, float y0, float x1, float y1);

// Edge search of the alignment analysis: direction 1 horizontal edges (positions along y), 0
// vertical ones (along x). buffer holds width * height samples and max(width, height)
// accumulators. count is the number wanted on entry and found on exit; positions ascend, in
// unit-square coordinates.
void findEdgePositions(const CrispGlyph* glyph, int32_t direction, int32_t width, int32_t height, float* buffer,
    int32_t& count, float* positions);

} // namespace tapestry
