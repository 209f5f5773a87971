#pragma once

#include "runtime/fonts/truetype/GlyphData.h"
#include "runtime/fonts/truetype/TrueTypeInterpreter.h"
#include "runtime/fonts/truetype/Zone.h"

#include <cstdint>

namespace tapestry::fonts {

class FontAllocator;

// Turns one TrueType glyph and its components into a 26.6 outline for the current size: loads,
// scales, runs the font program, the pre-program and the glyph programs when hinting, merges
// components. Its calls must come in order (newSfnt, newTransformation, newGlyph, processGlyph); each
// checks the state word. All working memory is planned from maxp in newSfnt; a glyph allocates
// nothing (the pre-program's snapshot excepted).
class TrueTypeScaler {
public:
    enum State : uint32_t {
        kInitialised = 1,
        kFontKnown = 4,
        kTransformationSet = 0x40,
        kGlyphSelected = 0x4000,
        kGlyphProcessed = 0x40000000,
    };
    static constexpr int32_t kWrongOrder = 0x1005;
    static constexpr int32_t kBadGlyph = 0x100A;
    static constexpr int32_t kOutOfMemory = -4;
    static constexpr int32_t kNoSnapshot = -1;
    // The hinted outline is unusable: load the glyph again unhinted.
    static constexpr int32_t kRetryUnhinted = -20;
    // The hinted outline is too dense for the size: load the glyph again at double resolution.
    static constexpr int32_t kRetryDoubleResolution = -19;
    // The density above which (in 1/256 per square pixel per em) a hinted outline is too dense.
    static constexpr int32_t kDensityLimit = 128;

    TrueTypeScaler() = default;
    TrueTypeScaler(const TrueTypeScaler&) = delete;
    TrueTypeScaler& operator=(const TrueTypeScaler&) = delete;
    ~TrueTypeScaler() { release(); }

    // Validates maxp (points at most 0xFFF7 and contours below 0x8000, else 0x1400), plans and
    // allocates the work areas, reads the CVT and programs. The font must outlive the scaler.
    int32_t newSfnt(FontAllocator& memory, TrueTypeFont& font);
    void release();
    // A size: x and y pixels per em (16.16). The first transformation after newSfnt runs the font
    // program; a failing font program switches hinting off and the call still succeeds. The
    // pre-program runs on the first hinted glyph of the size.
    int32_t newTransformation(int32_t xPpem, int32_t yPpem, bool rotated, const TTHintOptions& options);
    // Switches between the size and twice the size for a dense glyph's retry; each resolution keeps
    // its own pre-program state until the next transformation. Needs a transformation.
    int32_t setDoubleResolution(bool on);
    int32_t newGlyph(uint32_t glyph);
    // Loads the glyph; hinted when asked and hinting is allowed. With the density check, a hinted
    // glyph at 32 pixels per em or less reports its density in the low byte of the result flags
    // (refitted first in the subpixel mode) and fails with kRetryDoubleResolution when too dense.
    int32_t processGlyph(bool hinted, bool densityCheck = false);

    // The result: the points (current, 26.6) and contours of the glyph, the phantom points after them.
    const TTZone& outline() const { return m_outline; }
    // Phantom point i (0..7) of the result.
    int32_t phantomX(int32_t i) const { return m_outline.x[m_outline.pointCount + i]; }
    int32_t phantomY(int32_t i) const { return m_outline.y[m_outline.pointCount + i]; }
    int32_t fontAdvance() const { return m_advance; }
    bool hintingAllowed() const { return m_hintingAllowed; }
    uint32_t state() const { return m_state; }
    int32_t resultFlags() const { return m_options.resultFlags; }
    InterpreterGlobals& globals() { return m_globals; }
    TTZone& twilight() { return m_twilight; }
    TTHintOptions& options() { return m_options; }
    // The scan type of the last glyph (2 unless its program turned dropout control on).
    int32_t scanType() const { return m_scanType; }

private:
    struct Element; // per glyph or component being loaded
    int32_t loadElement(uint32_t glyph, int32_t depth, int32_t pointBase, int32_t contourBase, Element& element);
    int32_t loadSimple(
        Element& element, GlyphCursor& cursor, int32_t contourCount, int32_t pointBase, int32_t contourBase);
    int32_t loadComposite(Element& element, GlyphCursor& cursor, int32_t depth, int32_t pointBase, int32_t contourBase);
    void buildPhantoms(TTZone& zone, int32_t n, const Element& element);
    int32_t hintZone(TTZone& zone, int32_t n, const uint8_t* code, uint32_t length, bool composite);
    void applySize(int32_t xPpem, int32_t yPpem);
    int32_t runPreProgramSnapshot();
    void restoreSnapshot();

    FontAllocator* m_memory = nullptr;
    TrueTypeFont* m_font = nullptr;
    uint32_t m_state = 0;
    bool m_hintingAllowed = true;
    bool m_fontProgramPending = true;
    // The pre-program's state per resolution (normal, double), each run again after a new transformation.
    bool m_preProgramPending[2] = { true, true };
    bool m_hinting = false;
    bool m_ranProgram = false;
    uint32_t m_glyph = 0;
    int32_t m_advance = 0;
    int32_t m_scanType = 2;
    int32_t m_pointCapacity = 0;
    int32_t m_contourCapacity = 0;
    TTHintOptions m_options;
    InterpreterGlobals m_globals;
    void* m_fontArea = nullptr;
    void* m_glyphArea = nullptr;
    void* m_snapshots[2] = {};
    int32_t m_xPpem = 0;
    int32_t m_yPpem = 0;
    bool m_rotated = false;
    int32_t m_resolution = 0; // 1 at double resolution
    int32_t* m_fontCvt = nullptr; // font units
    TTZone m_zone; // the glyph zone's full arrays
    TTZone m_twilight;
    TTZone m_outline;
};

} // namespace tapestry::fonts
