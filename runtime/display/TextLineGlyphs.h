#pragma once

#include "runtime/fonts/raster/GlyphRecords.h"

#include <cstdint>

namespace tapestry {

class Crisp;
class CorePlayer;
class RColor;
class RasterHost;
struct ColorTransform;
struct CSMTextParams;
struct MovieTextRenderer;
struct MATRIX;
struct REdgeBuilder;
struct SCharacter;
struct TextRenderSettings;

namespace fonts {
class FontAllocator;
class FontFace;
class GlyphRenderer;
} // namespace fonts

// The drawing attributes of a run of a text line's glyphs; consecutive glyphs with all seven equal
// form one run. Sizes are pixels in 21.11 fixed point.
struct GlyphRunDescriptor {
    fonts::FontFace* face = nullptr;
    int32_t size = 0;
    uint32_t colour = 0;
    bool hinted = false;
    bool outline = false;
    int32_t verticalOffset = 0;
    int32_t rotation = 0; // quarter turns
    bool operator==(const GlyphRunDescriptor&) const = default;
};

// One glyph of a run: its position in the line's units and its glyph code.
struct TextLineItem {
    int32_t x;
    int32_t y;
    uint32_t glyph;
};
static_assert(sizeof(TextLineItem) == 12);

// What a line's command stream is replayed to: glyphs with their offsets from the pen, origins
// that move the pen (saving it first) and turn the rotation, and restores of the saved pen.
class TextLineCommandHandler {
public:
    virtual void glyph(const GlyphRunDescriptor& run, uint32_t glyph, int32_t dx, int32_t dy) = 0;
    virtual void origin(int32_t dx, int32_t dy, int32_t rotationChange) = 0;
    virtual void restore() = 0;

protected:
    ~TextLineCommandHandler() = default;
};

// A text engine line as its drawing needs it: its command stream, its rotation, how many of its
// glyphs are in device (system) fonts and in embedded fonts, and whether every glyph goes to render
// nodes.
class TextLineGlyphSource {
public:
    virtual void replayCommands(TextLineCommandHandler& handler) const = 0;
    virtual int32_t lineRotation() const = 0;
    virtual int32_t deviceGlyphCount() const = 0;
    virtual int32_t embeddedGlyphCount() const = 0;
    virtual bool allGlyphsToNodes() const = 0;

protected:
    ~TextLineGlyphSource() = default;
};

// Where a batch's runs go: the text device (mode 0) or the render nodes (modes 1 and 2).
class TextLineRunSink {
public:
    virtual void drawRun(const GlyphRunDescriptor& run, int32_t rotation, const TextLineItem* items, int32_t count) = 0;

protected:
    ~TextLineRunSink() = default;
};

// A pen offset turned by a rotation in quarter turns: 0 (x + dx, y + dy), 1 (x - dy, y + dx),
// 2 (x - dx, y - dy), 3 (x + dy, y - dx).
void rotateOffset(int32_t rotation, int32_t& x, int32_t& y, int32_t dx, int32_t dy);
int32_t combineQuarterRotations(int32_t a, int32_t b);

// One drawing of a line's glyphs: the command stream replayed, consecutive glyphs with equal
// attributes collected into runs, each run that the mode draws handed to the sink. Up to 50 items
// live in the batch itself, more in a heap array of exactly the expected count.
class TextLineGlyphBatch final : private TextLineCommandHandler {
public:
    enum Mode : int32_t {
        kDeviceGlyphs = 0, // system-font glyphs, to the text device
        kEmbeddedGlyphs = 1, // embedded-font glyphs, to render nodes
        kAllGlyphs = 2, // every glyph, to render nodes
    };
    static constexpr int32_t kInlineItems = 50;

    TextLineGlyphBatch(const TextLineGlyphSource& line, Mode mode, TextLineRunSink& sink);
    ~TextLineGlyphBatch();
    TextLineGlyphBatch(const TextLineGlyphBatch&) = delete;
    TextLineGlyphBatch& operator=(const TextLineGlyphBatch&) = delete;

    // Mode 0 (expected: the device-glyph count, none when all glyphs go to nodes).
    static void drawDeviceGlyphs(const TextLineGlyphSource& line, TextLineRunSink& sink, int32_t x, int32_t y);
    // Mode 2 when the line sends all glyphs to nodes, else 1.
    static void buildGlyphNodes(const TextLineGlyphSource& line, TextLineRunSink& sink, int32_t x, int32_t y);

    // Nothing for an expected count of 0 or less.
    void replay(int32_t expected, int32_t startX, int32_t startY);

    bool heapItems() const { return m_owned; }
    int32_t capacity() const { return m_capacity; }

private:
    void glyph(const GlyphRunDescriptor& run, uint32_t glyph, int32_t dx, int32_t dy) override;
    void origin(int32_t dx, int32_t dy, int32_t rotationChange) override;
    void restore() override;
    void flush();
    bool drawsFace(const fonts::FontFace* face) const;

    const TextLineGlyphSource& m_line;
    Mode m_mode;
    TextLineRunSink& m_sink;
    TextLineItem m_inline[kInlineItems];
    TextLineItem* m_items = m_inline;
    bool m_owned = false;
    int32_t m_count = 0;
    int32_t m_capacity = kInlineItems;
    GlyphRunDescriptor m_run;
    bool m_hasRun = false;
    bool m_runDrawn = false;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_rotation = 0;
    int32_t m_savedX = 0;
    int32_t m_savedY = 0;
    int32_t m_savedRotation = 0;
};

// How a run of a text line is drawn.
enum class GlyphRunPath : int32_t {
    kDistanceField, // advanced anti-aliasing
    kScanConverted, // the font engine's grey glyph images
    kOutlines, // vector outlines in the object's shape node
};

// What the path choice knows of the object and its line: the display list's special-drawing flag,
// the filter-disable flag of the object or of an ancestor, an ancestor drawn with a cached-surface
// matrix, GPU drawing, the line's advanced flag, the line's device matrix (twips to the raster's
// sub-pixels) and the raster's supersampling factor.
struct GlyphRunContext {
    bool specialDrawing = false;
    bool filtersDisabled = false;
    bool cachedAncestor = false;
    bool gpu = false;
    bool advanced = false;
    float a = 1, b = 0, c = 0, d = 1;
    int32_t supersample = 1;
};

// Vector outlines whenever the drawing asks for them; with the advanced flag, the distance-field
// path up to 100 pixels (the device's vertical scale times the size in twips at most 2,000);
// without it, scan-converted images up to 100 pixels on the device.
GlyphRunPath chooseGlyphRunPath(const GlyphRunDescriptor& run, const GlyphRunContext& context);

// The glyph matrices of a run (a, b, c, d) by its rotation: the position matrix of the vector
// path, the orientation of the distance-field path and the glyph matrix of the scan-converted path.
struct GlyphRunMatrices {
    float position[4];
    float orientation[4];
    float glyph[4];
};
GlyphRunMatrices glyphRunMatrices(int32_t size, int32_t rotation, bool syntheticItalic);

// A run drawn as the font engine's grey glyph images: the face's renderer, the font's hash in the
// glyph image cache, the position matrix (line pixels to device pixels, y up, 16.16) and the glyph
// transform (the run's glyph matrix followed by the position matrix, 16.16, no translation), the
// premultiplied colour, hinting, and the movie's file and content versions.
struct ScanConvertedRun {
    fonts::GlyphRenderer* renderer = nullptr;
    // The renderer's output allocator (the glyph bitmaps' memory).
    fonts::FontAllocator* bitmapMemory = nullptr;
    uint32_t fontHash = 0;
    fonts::GlyphTransform position {};
    fonts::GlyphTransform glyph {};
    uint32_t colour = 0;
    bool hinted = false;
    // Drawn through the GPU: coverage goes through the gamma row of the colour's class.
    bool gpu = false;
    uint8_t movieVersion = 10;
    uint8_t contentVersion = 10;
};

// The two transforms of a scan-converted run from the line's device matrix (twips to the raster's
// sub-pixels: a, b, c, d, tx, ty) and supersampling.
void scanConvertedTransforms(const GlyphRunDescriptor& run, int32_t rotation, bool syntheticItalic,
    const float device[6], int32_t supersample, ScanConvertedRun& out);

// Where the vector outlines of a line's large runs go: the object's shape node of a colour.
class TextLineShapeTarget {
public:
    // The shape node (a solid fill of the colour, made when missing) with the builder set up to push
    // the object's edges (version, edge store, chain); null when none can be had.
    virtual RColor* shapeNode(uint32_t colour, REdgeBuilder& builder) = 0;
    // Under GPU drawing: keeps one glyph of the font (its outline at a scale of 1024 placed by the
    // matrix, twips to the raster's sub-pixels) in the colour for the GPU renderer; false when it
    // keeps none (the glyph is not drawn).
    virtual bool gpuGlyph(SCharacter* /*font*/, uint16_t /*glyph*/, const MATRIX& /*matrix*/, uint32_t /*colour*/)
    {
        return false;
    }

protected:
    ~TextLineShapeTarget() = default;
};

// Draws a line's runs by their path (chooseGlyphRunPath): scan-converted runs as the font engine's
// grey images (one renderer per face, made on first use and kept by the drawer) and distance-field
// runs as glyph items, both in the glyph render node of the object; outline runs as edges of the
// object's shape node of the run's colour (under GPU drawing, as the shape target's GPU glyphs). Each run's colour goes
// through the line's colour transform and is premultiplied in software drawing. Runs whose path has no target (no
// raster host for the distance-field glyphs, no shape target) or whose face has no font are counted in skippedRuns.
class TextLineRunDrawer final : public TextLineRunSink {
public:
    // device: the line's device matrix (twips to the raster's sub-pixels: a, b, c, d, tx, ty).
    TextLineRunDrawer(Crisp& crisp, RColor& glyphNode, const GlyphRunContext& context, const float device[6],
        uint8_t movieVersion, uint8_t contentVersion);
    ~TextLineRunDrawer();
    TextLineRunDrawer(const TextLineRunDrawer&) = delete;
    TextLineRunDrawer& operator=(const TextLineRunDrawer&) = delete;

    // The distance-field path: the host glyph records are built through, the movie's settings (or
    // null) and the text's sharpness and thickness.
    void setDistanceField(RasterHost* host, const MovieTextRenderer* movie, const CSMTextParams& text);
    // The vector path: where outlines go and the player the glyph edges are built for.
    void setShapeTarget(TextLineShapeTarget* target, CorePlayer* player);
    // The line's colour transform (null: none).
    void setColorTransform(const ColorTransform* transform);
    // The object's text rendering settings, marked advanced (grid fitting 2 for hinted runs, else
    // 0) by each run of an advanced line (null: none).
    void setTextRenderSettings(TextRenderSettings* settings);

    void drawRun(const GlyphRunDescriptor& run, int32_t rotation, const TextLineItem* items, int32_t count) override;

    int32_t drawnGlyphs = 0;
    int32_t drawnRuns = 0;
    int32_t skippedRuns = 0;
    // Runs drawn by path (GlyphRunPath order).
    int32_t pathRuns[3] = {};

private:
    fonts::GlyphRenderer* rendererFor(fonts::FontFace* face);
    uint32_t runColour(uint32_t colour, bool premultiply) const;
    int32_t drawScanConverted(
        const GlyphRunDescriptor& run, int32_t rotation, uint32_t colour, const TextLineItem* items, int32_t count);
    int32_t drawDistanceField(
        const GlyphRunDescriptor& run, int32_t rotation, uint32_t colour, const TextLineItem* items, int32_t count);
    int32_t drawOutlines(
        const GlyphRunDescriptor& run, int32_t rotation, uint32_t colour, const TextLineItem* items, int32_t count);

    Crisp& m_crisp;
    RColor& m_node;
    GlyphRunContext m_context;
    float m_device[6];
    uint8_t m_movieVersion;
    uint8_t m_contentVersion;
    RasterHost* m_host = nullptr;
    const MovieTextRenderer* m_movie = nullptr;
    float m_sharpness = 0;
    float m_thickness = 0;
    TextLineShapeTarget* m_shapes = nullptr;
    CorePlayer* m_player = nullptr;
    const ColorTransform* m_colorTransform = nullptr;
    TextRenderSettings* m_settings = nullptr;
    struct FaceRenderer {
        fonts::FontFace* face;
        fonts::GlyphRenderer* renderer;
    };
    FaceRenderer* m_renderers = nullptr;
    int32_t m_rendererCount = 0;
    int32_t m_rendererCapacity = 0;
};

// The font character of an engine face (a DefineFont4-kind font over the face, cutoff table hint 1,
// its glyph codes the face's glyph indices), made on first use through the installed font engine
// and kept in the face's client data until the face closes. Null without an engine that serves
// faces.
SCharacter* fontCharacterOfFace(fonts::FontFace* face);

// The gamma row class of a colour (0xAARRGGBB) in GPU drawing: s = blue + 6 green + 3 red; 1 below
// 255, 2 up to 764, 3 below 1275, 4 below 1530, 5 below 1785, 6 below 2040, else 7.
int32_t gammaClassOfColour(uint32_t colour);
// Row k (1 to 7) of the gamma rows: 256 coverages mapped to the coverage written into the image.
// Rows 4 to 7 follow power curves of exponents 0.91, 0.82, 0.735 and 0.655; row 1 halves faint
// coverage and rises to full (76 at 120); rows 2 and 3 lie between rows 1 and 4 at a third and two
// thirds. Null for any other class.
const uint8_t* gammaRow(int32_t gammaClass);
// Copies a grey glyph bitmap row by row (width pixels of each row, rowBytes apart) into consecutive
// image rows, through the gamma row of the class when one is given (class 0: unchanged).
void copyGlyphBitmap(const fonts::GlyphBitmap& bitmap, int32_t gammaClass, uint8_t* pixels);

// The identity of an engine face in the glyph image cache's keys.
uint32_t faceHash(const fonts::FontFace* face);

// Adds the run's glyphs (items in 21.11 line pixels, y up) to a glyph render node as images of the
// font engine: each position rounded to quarter pixels (a whole pixel row when hinted), each image
// taken from the glyph image cache or rendered and cached under the spin lock. Returns the items
// added.
int32_t drawScanConvertedGlyphs(
    Crisp& crisp, RColor& glyphNode, const ScanConvertedRun& run, const TextLineItem* items, int32_t count);

} // namespace tapestry
