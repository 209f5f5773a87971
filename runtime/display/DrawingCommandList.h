#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/movie/NodeDrawing.h"
#include "runtime/render/bitmaps/geometry/GraphicsPathStore.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/render/raster/StrokeOutliner.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tapestry {

class BitmapDataRef;
class GPURenderer;
class ShapeCacheEntry;
class ShaderInterpreter;
class SObject;
struct GradientStops;
struct ShaderKernel;
struct RenderContext;
struct Scale9Mapping;

// The drawing-API content of one display node (a Sprite's or Shape's graphics, the older model's
// drawing methods): typed command records in the order the calls were made, in one growing buffer of
// 32-bit words. Every append keeps two bounds of the content current (the geometry alone, and the
// geometry with its strokes, both in twips), invalidates the owning node and, for segments, paths and
// triangles, drops the GPU shapes cached from the list. The numbers of drawPath and drawTriangles
// live in a GraphicsPathStore made on first use.
//
// Coordinates arrive in integer twips. The list is main-thread only; a node owns its list through its
// auxiliary record (DrawingCommandList::ensure makes it).
class DrawingCommandList final : public NodeDrawing {
public:
    enum Type : uint8_t {
        kSolidFill = 0,
        kGradientFill = 1,
        kMove = 2,
        kLine = 3,
        kCurve = 4,
        kCubic = 5,
        kLineStyle = 6,
        kEndFill = 7,
        kBitmapFill = 8,
        kShaderFill = 9,
        kPath = 10,
        kTriangles = 11,
        kMarker = 12,
        kTypeCount = 13,
    };

    // Line-style flags: the stroke outliner's style bits plus the scale mode.
    enum LineFlags : uint16_t {
        kPixelHinting = StrokeOutliner::kPixelHinting,
        kScaleModeMask = 0x6,
        kScaleNormal = 0x0,
        kScaleVertical = 0x2,
        kScaleHorizontal = 0x4,
        kScaleNone = 0x6,
        kJoinBevel = StrokeOutliner::kJoinBevel,
        kJoinMiter = StrokeOutliner::kJoinMiter,
        kStartCapNone = StrokeOutliner::kStartCapNone,
        kStartCapSquare = StrokeOutliner::kStartCapSquare,
        kEndCapNone = StrokeOutliner::kEndCapNone,
        kEndCapSquare = StrokeOutliner::kEndCapSquare,
        kCapsNone = kStartCapNone | kEndCapNone,
        kCapsSquare = kStartCapSquare | kEndCapSquare,
    };
    // Gradient flags: the focal ratio x 255 as a signed 9-bit value in bits 0-8 (radial only), then
    // the interpolation and the spread.
    enum GradientFlags : int32_t {
        kFocalMask = 0x1ff,
        kLinearRgb = 0x200,
        kSpreadReflect = 0x800,
        kSpreadRepeat = 0x1000,
    };
    // Alpha as stored: percent x 255 (25500 opaque).
    static constexpr int32_t kOpaqueAlpha = 25500;
    // The thickest line stored (255 pixels).
    static constexpr int32_t kMaxThickness = 5100;
    // The API's miter limit when none is given: 3 in 8.8.
    static constexpr int32_t kDefaultMiter = 768;
    // The first buffer's capacity in words.
    static constexpr uint32_t kInitialWords = 280;

    // A pointer kept in a record, read and written whole (records are only 4-byte aligned).
    template <class T> struct StoredPointer {
        uint32_t words[sizeof(T*) / 4];
        T* get() const
        {
            T* p;
            std::memcpy(&p, words, sizeof p);
            return p;
        }
        void set(T* p) { std::memcpy(words, &p, sizeof p); }
    };

    // Every record starts with this word: its type and its size in words (header included).
    struct Header {
        uint8_t type;
        uint8_t words;
        // Move: synthetic (inserted by drawPath or drawTriangles). Line style: noLine.
        uint8_t byte2;
        // Line: the advance flag (1 from every appender; the pen moves to the end point).
        uint8_t byte3;
    };
    struct SolidFillRecord {
        Header header;
        // The colour argument was all ones: the software replay ends the fill and starts none.
        uint8_t noColour;
        uint8_t isLine;
        int16_t alpha;
        uint32_t colour;
    };
    struct GradientFillRecord {
        Header header;
        uint8_t noColour;
        uint8_t isLine;
        // 1 linear, 0 radial.
        int16_t linear;
        StoredPointer<MATRIX> matrix;
        StoredPointer<GradientStops> ramp;
        int32_t flags;
    };
    struct PointRecord {
        Header header;
        int32_t x;
        int32_t y;
    };
    struct CurveRecord {
        Header header;
        int32_t cx;
        int32_t cy;
        int32_t x;
        int32_t y;
    };
    struct CubicRecord {
        Header header;
        int32_t c1x;
        int32_t c1y;
        int32_t c2x;
        int32_t c2y;
        int32_t x;
        int32_t y;
    };
    struct LineStyleRecord {
        Header header;
        // 8.8; 0 unless the joints are mitered.
        uint16_t miter;
        uint16_t flags;
        // Twips, 0..5100.
        uint16_t thickness;
        int16_t alpha;
        uint32_t colour;
    };
    struct BitmapFillRecord {
        Header header;
        uint8_t one;
        uint8_t isLine;
        // 1 when the bitmap does not repeat.
        uint8_t clip;
        uint8_t smooth;
        StoredPointer<MATRIX> matrix;
        StoredPointer<BitmapDataRef> bitmap;
    };
    // What a shader fill record owns: the script Shader (a counted reference the node's trace
    // marks), its compiled kernel (null: the fill paints nothing) and the kernel's instances, one per
    // render thread, made by the first replay that paints with them and kept for the next.
    struct ShaderFillSource {
        ShaderFillSource();
        ~ShaderFillSource();
        ShaderFillSource(const ShaderFillSource&) = delete;
        ShaderFillSource& operator=(const ShaderFillSource&) = delete;
        // The instances, made on first use; null without a kernel.
        ShaderInterpreter* interpreters();

        tbgc::GCMember<tbgc::RCObject> shader;
        std::shared_ptr<const ShaderKernel> kernel;
        std::unique_ptr<ShaderInterpreter> made;
    };
    struct ShaderFillRecord {
        Header header;
        uint8_t one;
        uint8_t isLine;
        uint16_t unused;
        StoredPointer<MATRIX> matrix;
        StoredPointer<ShaderFillSource> source;
    };
    struct PathDataRecord {
        Header header;
        PathRecord path;
    };
    struct TrianglesDataRecord {
        Header header;
        // culling: 0 none, 1 positive, -1 negative.
        TriangleRecord triangles;
    };

    // The record's size in words by type (0 for types never stored).
    static uint8_t recordWords(uint8_t type);

    // A cleared list that notifies its owner (the owner is invalidated as by an append).
    explicit DrawingCommandList(SObject* owner);
    // Releases what the records own, the buffer and the path store.
    ~DrawingCommandList() override;
    DrawingCommandList(const DrawingCommandList&) = delete;
    DrawingCommandList& operator=(const DrawingCommandList&) = delete;

    // The node's list, or null when it has none.
    static DrawingCommandList* of(const SObject* node);
    // The node's list, made on first use (the node is invalidated then); null when memory runs out.
    static DrawingCommandList* ensure(SObject* node);

    // ---- Appending (owner: the node to notify; may be null) ----
    // Alpha percent: negative is 0, above 100 opaque, else (int)(alpha x 255).
    void beginFill(SObject* owner, uint32_t colour, double alphaPercent, bool noColour);
    // The pen moves only for a move that is not synthetic.
    void moveTo(SObject* owner, int32_t x, int32_t y, bool synthetic = false);
    void lineTo(SObject* owner, int32_t x, int32_t y, bool advance = true);
    void curveTo(SObject* owner, int32_t cx, int32_t cy, int32_t x, int32_t y);
    void cubicCurveTo(SObject* owner, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
    // Thickness in pixels: negative is 0, above 255 is 5100 twips, else pixels x 20 (the caller
    // rounds). Alpha as for beginFill in single precision. The miter (8.8) is kept only with miter
    // joints, then within 256..0xffff.
    void lineStyle(SObject* owner, int32_t thicknessPixels, uint32_t colour, float alphaPercent, bool noLine,
        uint16_t flags, int32_t miter);
    void endFill(SObject* owner);
    // A gradient fill (or, with isLine, the paint of the current line) of at most 16 stops (more:
    // nothing is appended). Alphas (percent) are clamped to 0..100 in place. Answers the index of the
    // first ratio above 255 (nothing appended), else -1. The matrix is the gradient box's matrix as
    // the matrix natives give it (twips); null: a pure scale of 2000/16384.
    int32_t beginGradient(SObject* owner, bool linear, int32_t stopCount, const uint32_t* colours,
        double* alphaPercents, const int32_t* ratios, const MATRIX* matrix, bool noColour, int32_t flags, bool isLine);
    // A bitmap fill (or line paint). The list takes the reference (deleted with its record, or at
    // once when it cannot be stored). The matrix maps bitmap pixels to twips: the API's matrix with
    // every term times 20 (null: a pure scale of 20).
    void beginBitmap(SObject* owner, BitmapDataRef* bitmap, const MATRIX* matrix, bool clip, bool smooth, bool isLine);
    // A shader fill (or line paint) of the script Shader with its compiled kernel (null when none
    // could be compiled: the fill then paints nothing). The matrix maps shader pixels to twips as a
    // bitmap fill's does (null: a pure scale of 20).
    void beginShader(SObject* owner, tbgc::RCObject* shader, std::shared_ptr<const ShaderKernel> kernel,
        const MATRIX* matrix, bool isLine);
    // Nothing with fewer than 1 command or 2 numbers. Coordinates in pixels (stored x 20 as float).
    // Winding 1 even-odd, 2 non-zero. A path after a path of the same winding continues it; any other
    // first gets a synthetic move to (0, 0).
    void drawPath(SObject* owner, const int32_t* commands, int32_t commandCount, const double* data, int32_t dataCount,
        int32_t winding);
    // Vertices in pixels (stored x 20), indices (may be none), texture coordinates (unscaled; may be
    // none); culling 0 none, 1 positive, -1 negative. Preceded by a synthetic move to (0, 0).
    void drawTriangles(SObject* owner, const double* vertices, int32_t vertexCount, const int32_t* indices,
        int32_t indexCount, const double* uvt, int32_t uvtCount, int32_t culling);
    // Empties the list (the buffer stays for reuse), resets bounds, pen and line state; with an owner
    // the owner is invalidated as by an append. Drops the cached GPU shapes.
    void clear(SObject* owner);
    // A new list for owner holding copies of the source's records (bounds recomputed, path records
    // not continued, owned data copied deeply, bitmap references made for the owner). Null when
    // memory runs out.
    static DrawingCommandList* copyOf(const DrawingCommandList& source, SObject* owner);
    // A marker record (copied, ignored by the replays).
    void appendMarker(SObject* owner);

    // ---- Reading ----
    // The bounds (twips): with strokes (or before content version 8) the stroke bounds, else the edge
    // bounds. Exact bounds are computed first when they are pending.
    void getBounds(const SObject* owner, bool withStrokes, SRECT& out) override;
    // The raw bounds as the appends keep them.
    const SRECT& strokeBounds() const { return m_strokeBounds; }
    const SRECT& edgeBounds() const { return m_edgeBounds; }
    bool exactBoundsPending() const { return m_exactBoundsPending; }
    // Computes pending exact bounds (under the identity); a non-empty result replaces the stroke bounds.
    void updateExactBounds(const SObject* owner);
    // Bit 0: some line style scales with the node; bit 1: some does not (as SObject::expandForStroke
    // takes them).
    int32_t lineScaleFlags() const override;
    NodeDrawing* copyFor(SObject* owner) const override { return copyOf(*this, owner); }
    // Marks the Shaders of the shader fill records.
    void traceScriptObjects(tbgc::GC* gc) const override;
    int32_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    SPOINT pen() const { return m_pen; }
    int32_t lineThickness() const { return m_lineThickness; }
    int32_t lineMiter() const { return m_lineMiter; }
    int32_t maxMiter() const { return m_maxMiter; }
    GraphicsPathStore* pathData() const { return m_pathData; }
    // The buffer's capacity in bytes (0 before the first append).
    size_t capacityBytes() const { return static_cast<size_t>(m_limit - m_start) * 4; }
    // Walks the records in order: first() then next(record) until null.
    const Header* first() const { return m_count ? reinterpret_cast<const Header*>(m_start) : nullptr; }
    const Header* next(const Header* record) const;
    const Header* last() const { return reinterpret_cast<const Header*>(m_last); }
    template <class R> static const R& as(const Header* record) { return *reinterpret_cast<const R*>(record); }

    // ---- Drawing ----
    // The software form: the records walked into the node's fills (prepended, with order numbers)
    // and edges, under the context (node twips to raster units). geometryOnly builds no fill caches;
    // forMask suppresses strokes' outlines while a mask is built; boundsMode only tracks the fills'
    // bounds.
    void buildEdges(SObject* node, const RenderContext& context, bool geometryOnly, bool forMask,
        const Scale9Mapping* scale9, bool boundsMode);
    // The GPU form: the list replayed once into a group of shapes through the renderer's path builder
    // (cached in the list, one slot for normal drawing and one for masks), then drawn.
    void drawGpu(GPURenderer* renderer, const RenderContext& context, const Scale9Mapping* scale9);
    // Drops the cached GPU shapes.
    void invalidateRenderCache();
    bool hasRenderCache() const { return m_hasRenderCache; }
    ShapeCacheEntry* renderCache(int32_t slot) const { return m_renderCache[slot]; }

    // How buffers are allocated (tests make growth fail); null restores the system allocator.
    using BufferAllocator = void* (*)(size_t bytes);
    static void setBufferAllocatorForTesting(BufferAllocator allocator);

private:
    friend class DrawingCommandReplay;
    // The single writer of records: room made, the record copied in (its header written here), the
    // pen and bounds updated, the owner notified.
    void append(SObject* owner, const void* record, uint8_t type);
    bool grow(uint32_t wordsNeeded);
    void updateBounds(const Header* record, int32_t version);
    void notifyOwner(SObject* owner);
    void releaseRecord(Header* record);
    GraphicsPathStore* ensurePathData(const SObject* owner);
    static void forgetGpuShapes(void* list, ShapeCacheEntry* entry);

    uint32_t* m_start = nullptr;
    uint32_t* m_last = nullptr;
    uint32_t* m_limit = nullptr;
    int32_t m_count = 0;
    GraphicsPathStore* m_pathData = nullptr;
    ShapeCacheEntry* m_renderCache[2] = { nullptr, nullptr };
    bool m_hasRenderCache = false;
    SRECT m_strokeBounds = SRECT::empty();
    SRECT m_edgeBounds = SRECT::empty();
    SPOINT m_pen { 0, 0 };
    int32_t m_lineThickness = 0;
    int32_t m_lineMiter = 0;
    int32_t m_maxMiter = 0;
    bool m_notifyOwner = true;
    bool m_exactBoundsPending = false;
    bool m_usesNonScalingStrokes = false;
    bool m_usesScalingStrokes = false;
};

} // namespace tapestry
