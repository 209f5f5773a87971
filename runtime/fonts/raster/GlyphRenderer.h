#pragma once

#include "runtime/fonts/raster/GlyphRecords.h"
#include "runtime/fonts/raster/OutlineBuilder.h"
#include "runtime/fonts/raster/ScanConverter.h"

#include <cstdint>

namespace tapestry::fonts {

class FontFace;

// A transform split for hinting: a scale part {sx, shear, sy} that keeps the axes, then a rotation
// {r00, r01, r10, r11}. An em-space point (x, y) goes to X = sx x + shear y, Y = sy y, then to
// (r00 X + r10 Y, r01 X + r11 Y). In LCD bitmaps r00 and r10 carry the x multiplier 3.
struct PreparedTransform {
    int32_t sx = 0;
    int32_t shear = 0;
    int32_t sy = 0;
    int32_t r00 = 0;
    int32_t r01 = 0;
    int32_t r10 = 0;
    int32_t r11 = 0;
    int32_t xMultiplier = 1;
    // The y scale as pixels per em for the size-dependent rules, at least 4.0 (16.16).
    int32_t pixelsPerEm = 0;
};

// The device point of an em-space point under the prepared transform, plus the translation.
FontPoint mapGlyphPoint(const PreparedTransform& transform, int32_t x, int32_t y, FontPoint translation);

// The outline kind behind a GlyphRenderer (TrueType or CFF): it prepares for a transform and emits a
// glyph's device-space path into a sink. It frees itself through the allocator it was made with.
class GlyphBranch {
public:
    virtual int32_t glyphCount() = 0;
    // The curve mode of the outline kind: 1 quadratic (TrueType), 2 cubic (CFF).
    virtual int32_t nativeCurveMode() const = 0;
    // The module of the output-growth error (52 TrueType, 46 CFF).
    virtual int32_t errorModule() const = 0;
    // The mono threshold, at most 128.
    virtual int32_t monoThreshold() const = 0;
    // Called when the transform, the render mode or the flags changed.
    virtual void prepare(
        int32_t& errorWord, const PreparedTransform& transform, int32_t renderMode, int32_t renderFlags)
        = 0;
    // Emits the glyph's path, every point moved by the translation; gives the advance width in ems (16.16).
    virtual void emitGlyph(int32_t& errorWord, const PreparedTransform& transform, FontPoint translation,
        uint32_t glyph, OutlineSink& sink, int32_t& advance)
        = 0;
    virtual void destroy() = 0;

protected:
    ~GlyphBranch() = default;
};

// The glyphs of one face as outlines (for vector shapes) or coverage bitmaps (for device text).
class GlyphRenderer {
public:
    enum RenderMode : int32_t { kMono = 0, kGray = 1, kLcd = 2 };
    enum RenderFlags : int32_t { kHinting = 1, kStemDarkening = 2, kNoLcdFilter = 4, kLightLcdFilter = 8 };
    enum CurveMode : int32_t { kNativeCurves = 0, kQuadratic = 1, kCubic = 2, kLinesOnly = 3 };

    // A renderer over a branch the caller made; the renderer owns it (also when creation fails).
    // (createGlyphRenderer in runtime/fonts/GlyphRenderers.h chooses the branch by the face's outline kind.)
    static GlyphRenderer* createWithBranch(FontAllocator& memory, int32_t& errorWord, FontFace* face,
        FontAllocator& outputMemory, int32_t renderMode, int32_t renderFlags, GlyphBranch* branch);
    void destroy();

    // Invalid values fail with class 3 and change nothing.
    void setRenderMode(int32_t& errorWord, int32_t mode);
    void setRenderFlags(int32_t& errorWord, int32_t flags);
    void setCurveMode(int32_t& errorWord, int32_t mode);
    int32_t renderMode() const { return m_renderMode; }
    int32_t renderFlags() const { return m_renderFlags; }
    int32_t curveMode() const { return m_curveMode; }
    int32_t glyphCount() { return m_branch->glyphCount(); }
    FontFace* face() const { return m_face; }
    // The face's synthetic-bold amounts in font units, 16.16.
    int32_t syntheticBoldWidth() const { return m_boldWidth; }
    int32_t syntheticBoldHeight() const { return m_boldHeight; }

    // The glyph (low 16 bits) as records under the transform. On failure the outline is empty: zero
    // bounds and counts, no words, the pen at (tx, ty); its buffer stays.
    void getOutline(int32_t& errorWord, uint32_t glyph, const GlyphTransform& transform, GlyphOutline& outline);
    // The glyph's coverage placed at the transform's translation. On failure the bitmap is 0 by 0 at
    // (0, 0) with the pen at (tx, ty).
    void getBitmap(int32_t& errorWord, uint32_t glyph, const GlyphTransform& transform, GlyphBitmap& bitmap);

    // |a|, |b|, |c|, |d| at most 2000.0 and |tx|, |ty| at most 24000.0.
    static bool checkGlyphTransform(const GlyphTransform& transform);
    static PreparedTransform decomposeTransform(const GlyphTransform& transform, int32_t xMultiplier);

private:
    GlyphRenderer(FontAllocator& memory, FontAllocator& outputMemory, FontFace* face, GlyphBranch* branch);
    ~GlyphRenderer();
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    void prepare(const GlyphTransform& transform, int32_t xMultiplier);

    FontAllocator& m_memory;
    FontAllocator& m_outputMemory;
    int32_t m_error = 0;
    FontFace* m_face;
    GlyphBranch* m_branch;
    int32_t m_boldWidth = 0;
    int32_t m_boldHeight = 0;
    int32_t m_renderMode = kGray;
    int32_t m_renderFlags = 0;
    int32_t m_curveMode = kNativeCurves;
    bool m_stale = true;
    GlyphTransform m_lastTransform {};
    PreparedTransform m_prepared;
    OutlineBuilder m_builder;
    ScanConverter m_scanConverter;
};

} // namespace tapestry::fonts
