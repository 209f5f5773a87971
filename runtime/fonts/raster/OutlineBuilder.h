#pragma once

#include "runtime/fonts/raster/DynArray.h"
#include "runtime/fonts/raster/GlyphRecords.h"
#include "runtime/fonts/raster/OutlineSink.h"

#include <cstdint>

namespace tapestry::fonts {

// The sink that writes a glyph's path elements as record words into a caller-owned GlyphOutline,
// converting curves for the curve mode. Records go straight into the caller's buffer; what does not
// fit spills into an array and is copied behind them by one reallocation at the end.
class OutlineBuilder final : public OutlineSink {
public:
    void init(FontAllocator& memory, int32_t& errorWord);
    void finalize();
    // Curve mode 1 quadratic, 2 cubic, 3 lines only (0 is replaced by the branch's own before).
    void begin(GlyphOutline& outline, int32_t curveMode);
    // Moves the spilled words into the outline's buffer (grown through outputMemory) and sets its word
    // count. A failed growth is class 14 in the given module (the branch's).
    void finish(FontAllocator& outputMemory, GlyphOutline& outline, int32_t errorModule);
    // Whether a point other than a move was recorded.
    bool sawPoints() const { return !box.isEmpty(); }

    void moveTo(const PathElement& element) override { record(element); }
    void lineTo(const PathElement& element) override { record(element); }
    void quadTo(const PathElement& element) override;
    void cubeTo(const PathElement& element) override;

private:
    void record(const PathElement& element);

    FontAllocator* m_memory = nullptr;
    int32_t* m_errorWord = nullptr;
    GlyphOutline* m_outline = nullptr;
    int32_t m_curveMode = 1;
    int32_t* m_start = nullptr;
    int32_t* m_end = nullptr;
    int32_t* m_write = nullptr;
    bool m_spilled = false;
    TypedDynArray<int32_t> m_spill;
};

} // namespace tapestry::fonts
