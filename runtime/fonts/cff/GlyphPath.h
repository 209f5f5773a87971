#pragma once

#include "runtime/fonts/cff/HintMap.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/raster/OutlineSink.h"

#include <cstdint>

namespace tapestry::fonts {

// How a CFF glyph's font-unit path reaches device space: the transform's scale part already holds
// the font matrix (font units to pixels); y goes through the hint map (linear without hinting), then
// the rotation and the translation apply. With stem darkening every segment is shifted outward by
// (xOffset, yOffset) font units (16.16), scaled by its direction.
struct GlyphPathSetup {
    PreparedTransform transform;
    FontPoint translation;
    bool hinted = false;
    const BlueZones* zones = nullptr;
    bool darken = false;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    bool reverseWinding = false;
};

// Sits between the charstring interpreter and the sink: shifts segments by the darkening offsets,
// joins consecutive shifted segments at their intersection (within the miter limit), maps points to
// device space and emits the elements one step late so the joins can be computed. Contours are
// always closed. With darkening the segments' winding moment goes into the sink's box.
class GlyphPath {
public:
    GlyphPath(OutlineSink& sink, const GlyphPathSetup& setup);
    GlyphPath(const GlyphPath&) = delete;
    GlyphPath& operator=(const GlyphPath&) = delete;

    // The interpreter's stems and error word, for the hint maps.
    void attach(int32_t& errorWord, TypedDynArray<StemRecord>& hStems, TypedDynArray<StemRecord>& vStems);
    // The mask the charstring's hintmask operators write; a new mask rebuilds the map before the next
    // path element.
    HintMask& mask() { return m_mask; }

    void moveTo(int32_t x, int32_t y);
    void lineTo(int32_t x, int32_t y);
    void curveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
    void closeOpenPath();

private:
    FontPoint devicePoint(HintMap& map, FontPoint p) const;
    void buildMap();
    FontPoint computeOffset(FontPoint a, FontPoint b);
    bool computeIntersection(FontPoint a1, FontPoint a2, FontPoint b1, FontPoint b2, FontPoint& out) const;
    void pushMove(FontPoint p);
    void pushPrevElem(HintMap& map, FontPoint& nextP0, FontPoint nextP1, bool close);
    void queue(int32_t op, FontPoint p0, FontPoint p1, FontPoint p2, FontPoint p3, FontPoint end);

    OutlineSink& m_sink;
    GlyphPathSetup m_setup;
    int32_t m_ownError = 0;
    int32_t* m_errorWord = &m_ownError;
    HintContext m_context;
    HintMask m_mask;
    HintMap m_current;
    HintMap m_first;
    HintMap m_initial;
    int32_t m_miterLimit = 0;
    bool m_moveIsPending = true;
    bool m_pathIsOpen = false;
    bool m_elemIsQueued = false;
    FontPoint m_start;
    FontPoint m_point; // the current point, character space
    FontPoint m_deviceCurrent;
    FontPoint m_firstOffset0;
    FontPoint m_firstOffset1;
    int32_t m_queuedOp = 0;
    FontPoint m_queued[4];
};

} // namespace tapestry::fonts
