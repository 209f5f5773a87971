#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/bitmaps/SurfaceMode.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class CorePlayer;
class DisplayList;
class PixelBuffer;
class RasterHost;

// A render target: the stage's main surface (owned by its display list) or the private surface of a
// display object. It embeds the raster that paints into it and keeps the list of its rectangles that
// changed since the last paint, in raster units (pixels times the raster's supersample factor). The
// list holds at most four rectangles with their areas; a fourth forces the cheapest merge, so at most
// three stay between requests. Main thread only; counted references keep it alive.
//
// A node surface caches one display node that has any of the five surface modes (cacheAsBitmap,
// opaqueBackground, scrollRect, filters, a 3-D transform): it keeps the requested and the current
// mode, the filter list, and, for the modes that draw into a bitmap, the main bitmap (content size
// and allocated capacity, in a format chosen by the surface) and the filter bitmap, both registered
// with the player's bitmap cache.
// What the layout of a node surface needs to know of its node and display list this frame.
struct SurfaceLayoutNode {
    // The node has a cache-as-bitmap matrix (cacheAsBitmap requested, no 3-D record, not a mask).
    bool cacheMatrix = false;
    bool usedAsMask = false;
    // The node's content changed (node flag 0x2).
    bool contentChanged = false;
    // The node asks for a redraw of itself (flags 0x1 or 0x8000000) and has no character or one of a
    // kind other than 0, 6 and 97.
    bool nodeRedraw = false;
    // A sprite without a drawing-command list: after a scroll only the exposed strip is redrawn.
    bool spriteWithoutDrawing = false;
    // The script engine's compatibility bit by which the whole-area repaint after a scroll counts
    // as a full redraw.
    bool scrollRepaintIsFullRedraw = false;
    // The display list collects graphics data for export or draws a render-root subtree only.
    bool drawingSuspended = false;
    // The display list's visible area in raster units, or null.
    const SRECT* visibleArea = nullptr;
    FilterScale stageScale;
    // For a node with a 3-D record: what the node's ancestors already move its projected polygon
    // by (raster units).
    int32_t ancestorOffsetX = 0;
    int32_t ancestorOffsetY = 0;
};

class DisplaySurface final : public AtomicRefCounted {
public:
    static constexpr int32_t kMaxDirtyRects = 4;
    // The format code of a surface without a pixel buffer.
    static constexpr int32_t kNoBufferFormat = 3;
    // The size in pixels a surface without a pixel buffer of its own covers.
    static constexpr int32_t kDefaultExtent = 2000;

    // A surface of the display list (or none) and the player; its raster paints for the host.
    // Tracking starts disabled, the content counts as changed.
    DisplaySurface(DisplayList* displayList, CorePlayer* player, RasterHost* rasterHost);
    // A node surface with the given mode (or an initialised one) as requested and current mode;
    // flag kGpuPlayer is set when the host renders on the GPU. Matrices start as the identity of the
    // raster host's form.
    DisplaySurface(DisplayList* displayList, CorePlayer* player, RasterHost* rasterHost, SurfaceHost* host,
        const SurfaceMode* mode);

    // Flags of a node surface.
    enum Flag : uint32_t {
        kGpuPlayer = 0x001,
        kAllocationFailed = 0x002,
        kCompositedLastFrame = 0x004,
        kFiltersMustRun = 0x008,
        kHadFilters = 0x010,
        kForceRedraw = 0x020,
        kSizeWarningSent = 0x040,
        kMainHeldForFill = 0x080,
        kFilterHeldForFill = 0x100,
        kHas3DDescendant = 0x200,
    };
    // Pixel formats of surface bitmaps.
    static constexpr int32_t kFormat555 = 0;
    static constexpr int32_t kFormatOpaque = 1;
    static constexpr int32_t kFormatPremultiplied = 2;
    // Debugger warnings of rejected surfaces: a 3-D node too large, a filtered node too large.
    static constexpr int32_t kWarning3DTooLarge = 98;
    static constexpr int32_t kWarningFilterTooLarge = 99;

    // The mode setters edit the requested mode and set the changed byte when something changed.
    void setCacheAsBitmap(bool on);
    // 0xRRGGBB, or no background.
    void setOpaqueBackground(bool on, uint32_t rgb);
    // The rectangle in pixels (a negative width or height counts as 0), stored in twips; a move of x
    // or y alone is not a change (scrolling shifts the pixels).
    void setScrollRect(bool on, int32_t x, int32_t y, int32_t width, int32_t height);
    // Replaces the filters; mode bit kFilters follows whether the list is empty. The chain must run.
    void setFilters(FilterList filters);
    const SurfaceMode& requestedMode() const { return m_requestedMode; }
    const SurfaceMode& currentMode() const { return m_currentMode; }
    // The layout's record of the mode the pixels are made under.
    void commitMode() { m_currentMode = m_requestedMode; }
    const FilterList& filters() const { return m_filters; }

    uint32_t flags() const { return m_flags; }
    void setFlag(uint32_t flag, bool on) { m_flags = on ? m_flags | flag : m_flags & ~flag; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool phaseLocked() const { return m_phaseLocked; }
    void setPhaseLocked(bool locked) { m_phaseLocked = locked; }
    bool updating() const { return m_updating; }
    void setUpdating(bool updating) { m_updating = updating; }
    // The GPU refused a frame into the surface's bitmaps: later updates give up at once (the node is
    // drawn directly) until the surface is reset.
    bool gpuUpdateFailed() const { return m_gpuUpdateFailed; }
    void setGpuUpdateFailed(bool failed) { m_gpuUpdateFailed = failed; }

    // Content and filter sizes in device pixels (-1 and 0 when not set) and the allocated capacities.
    void setMainSize(int32_t width, int32_t height);
    void setFilterSize(int32_t width, int32_t height);
    int32_t mainWidth() const { return m_mainWidth; }
    int32_t mainHeight() const { return m_mainHeight; }
    int32_t mainCapacityWidth() const { return m_mainCapacityWidth; }
    int32_t mainCapacityHeight() const { return m_mainCapacityHeight; }
    int32_t filterWidth() const { return m_filterWidth; }
    int32_t filterHeight() const { return m_filterHeight; }
    PixelBuffer* filterBitmap() const { return m_filterBitmap; }
    const SurfaceCacheEntry* mainCacheEntry() const { return m_mainEntry.get(); }
    const SurfaceCacheEntry* filterCacheEntry() const { return m_filterEntry.get(); }
    // The bitmaps were used this frame: their cache entries become the most recent.
    void touchBitmaps();

    // The format the content wants: premultiplied with filters, without an opaque background, for a
    // rotated or skewed content matrix or on the GPU; else opaque, in 16 bits over a 16-bit parent.
    int32_t wantedFormat(const DisplaySurface* parent, bool skewed) const;
    // Applies the format rule (the end of every layout).
    void updateFormat(const DisplaySurface* parent, bool skewed) { m_pixelFormat = wantedFormat(parent, skewed); }
    // Whether the main bitmap must be made again. A bitmap whose area is more than 4/3 of the
    // content's is dropped for an exact one (capacity set to 0 x 0); on the GPU path any other size
    // is; a bitmap in another format is.
    bool mainBitmapNeedsAllocation(const DisplaySurface* parent, bool skewed, bool gpuPath);
    // Whether the filter bitmap must be made again: whenever its size or format differs.
    bool filterBitmapNeedsAllocation(bool gpuPath);
    // Makes the bitmaps asked for that need it, in the surface's format, registered with the cache.
    // False without a parent, when the main buffer cannot be had (flag kAllocationFailed) or is not
    // valid, or when the filter buffer cannot be had or is not valid.
    bool allocateBitmaps(const DisplaySurface* parent, int32_t characterKind, bool skewed, bool wantMain,
        bool wantFilter, uint32_t mainFlags, uint32_t filterFlags);
    // Releases the bitmaps that no longer fit; true when one was released.
    bool releaseStaleBitmaps(const DisplaySurface* parent, bool skewed);
    // Releases both bitmaps (the main one only when owned). A full reset also forgets the sizes and
    // the format, takes the requested mode as current and disables the surface.
    void reset(bool full);
    // A surface without a bitmap mode, whose allocation failed, whose main or filter size the player
    // refuses, or whose content is empty.
    bool isSizeRejected() const;
    // isSizeRejected, sending the debugger warning once while the surface stays rejected (98 for a
    // 3-D node whose main size is refused, else 99 for a filtered node whose filter size is).
    bool checkSizeRejected(bool has3DRecord);

    DisplayList* displayList() const { return m_displayList; }
    // The owner's link, cleared when the owning display list goes away. A node surface moved to
    // another list (or to none) releases its bitmaps and forgets the old list's surface host.
    void setDisplayList(DisplayList* displayList);
    SurfaceHost* host() const { return m_host; }
    // A node surface's host; kGpuPlayer follows whether the host renders on the GPU.
    void setHost(SurfaceHost* host);
    CorePlayer* player() const { return m_player; }
    void setPlayer(CorePlayer* player) { m_player = player; }
    RRaster& raster() { return m_raster; }
    const RRaster& raster() const { return m_raster; }

    // Attaches a pixel buffer from outside (or detaches with null): the surface does not release
    // it. Tracking starts, the bounds follow the buffer and the whole surface becomes dirty.
    void setPixelBuffer(PixelBuffer* buffer);
    PixelBuffer* pixelBuffer() const { return m_pixelBuffer; }
    int32_t pixelFormat() const { return m_pixelFormat; }
    bool bufferNotOwned() const { return m_bufferNotOwned; }
    bool trackingEnabled() const { return m_trackingEnabled; }

    // The bounds in raster units: the buffer's size when a buffer holding its own pixels is attached,
    // else 2000 x 2000 pixels, times the raster's factor. Reads the buffer's guarded size.
    void resetBounds();
    const SRECT& bounds() const { return m_bounds; }

    // The changed area since the last paint: the union, and the list of up to four rectangles.
    const SRECT& dirtyUnion() const { return m_dirtyUnion; }
    int32_t dirtyCount() const { return m_dirtyCount; }
    const SRECT& dirtyRect(int32_t index) const { return m_dirtyRects[index]; }
    int32_t dirtyArea(int32_t index) const { return m_dirtyAreas[index]; }
    // Forgets the listed rectangles; the union stays (the stage's whole-surface invalidation).
    void forgetDirtyRects() { m_dirtyCount = 0; }
    // Makes the list disjoint before it is painted (OptimizeDirtyRects).
    void optimizeDirtyRects();
    // After a paint: no rectangle and an empty union.
    void clearDirtyRects()
    {
        m_dirtyCount = 0;
        m_dirtyUnion = SRECT::empty();
    }

    // Set when an object drawn into the surface is removed; the owner clears it once it has rebuilt
    // the content.
    bool contentChanged() const { return m_contentChanged; }
    void setContentChanged(bool changed) { m_contentChanged = changed; }
    // Something drawn into the surface asked for a repaint since its owner last rebuilt it.
    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    // Set while the stage is drawn into a bitmap: requests are ignored meanwhile.
    bool suspended() const { return m_suspended; }
    void setSuspended(bool suspended) { m_suspended = suspended; }

    // The 3-D record (null while the node is 2-D); creating one keeps an existing record.
    ProjectedSurfaceRecord* record3D() const { return m_record3D.get(); }
    ProjectedSurfaceRecord& create3DRecord();
    void destroy3DRecord() { m_record3D.reset(); }
    // The 3-D surface mode (SurfaceMode::k3D) in the requested and the current mode.
    void set3DMode(bool on);

    // Node surface geometry: the content matrix and colour transform (node space into the bitmap)
    // and the parent matrix and colour transform (bitmap into the parent target).
    MATRIX contentMatrix;
    ColorTransform contentColorTransform = ColorTransform::identity();
    MATRIX parentMatrix;
    ColorTransform parentColorTransform = ColorTransform::identity();
    // Twips per pixel of the surface's content (20 at scale 1).
    int32_t scale = 20;
    // Where the content lies, in raster units relative to the content matrix's placement: the content
    // bounds (top-left at pixel (0, 0) of the bitmap after setBounds), the content bounds grown by the
    // filters, and the scroll rectangle in the node's space (empty without one).
    SRECT contentBounds = SRECT::empty();
    SRECT filterBounds = SRECT::empty();
    SRECT contentScrollRect = SRECT::empty();

    // Lays the content out for device matrix `device` (the node's space into raster units) with the
    // node's bounds `bounds` in raster units: stores the matrix as the content matrix, takes the
    // content bounds from the scroll rectangle, the rotated opaque background or the bounds, makes
    // them relative to the matrix's placement, aligns them to whole pixels (or, with `margin`, for a
    // node with a cache-as-bitmap matrix, grows them by two pixels) and moves the content matrix so
    // that their top-left is pixel (0, 0). The filter bounds are the content bounds grown by every
    // filter at the stage scale; the filters grow `bounds` too. `bounds` is replaced by the scroll
    // rectangle or the background's box when those give the content bounds. Content of version 8 and
    // older extends the right and bottom edges by a raster unit less than a pixel.
    void setBounds(const MATRIX& device, SRECT& bounds, bool margin, const FilterScale& stageScale);
    // Whether the matrix turns or shears (b or c not zero): a quarter turn counts.
    static bool rotatesOrSkews(const MATRIX& m);
    // out = matrix followed by the scale (stage scale x, stage scale y) times factor / 20 (float).
    void deviceScaleMatrix(const MATRIX& matrix, const FilterScale& stageScale, MATRIX& out) const;

    // Splits the colour transform `color` of the node between the content and the compositing step:
    // a pure alpha fade of a node without an opaque background, a 3-D record or a mask role is left to
    // the compositing (the pixels stay), anything else is drawn into the content. The parent matrix is
    // the identity, or, for a node with a cache-as-bitmap matrix, the inverse content matrix followed
    // by `matrix`.
    void splitColorTransform(const MATRIX& matrix, const ColorTransform& color, bool cacheMatrix, bool usedAsMask);
    // Sizes the bitmaps from the content and filter bounds (whole pixels, rounded up) and places a
    // surface without a 3-D record in its parent target for the node's device matrix `matrix`: the
    // origin at whole pixels toward minus infinity (or the parent matrix's translation with a
    // cache-as-bitmap matrix), the filter origin moved by the filters' left and top margins, the
    // placement rectangle, the snapped bounds, and the placement matrix that takes the node's space
    // back to the surface's, with the scroll offset in whole pixels. Needs splitColorTransform first.
    void placeInParent(const MATRIX& matrix, bool cacheMatrix, const FilterScale& stageScale);
    // The steps of layout: the gate, the scroll and the commit.
    bool passGate(DisplaySurface* target, const SurfaceLayoutNode& node, bool skewed, const SRECT& oldVisible,
        bool& newlyEnabled);
    bool scrollPixelsOnLayout(const MATRIX& matrix, const SurfaceLayoutNode& node, bool& redraw);
    void commitLayout(DisplaySurface* target, const SurfaceLayoutNode& node, MATRIX& matrix, bool skewed);
    // The place of a surface with a 3-D record in its parent target: its projected polygon and
    // bounds (the layout bounds), less what the node's ancestors already move it by (raster units),
    // which the record keeps; the placement matrix puts the content bounds' top-left at pixel (0, 0)
    // of the flat bitmap. A 3-D container's bitmap lies flat in the target: at its content bounds,
    // its filter bounds the snapped bounds, both moved back by the ancestors' offset.
    void placeProjected(int32_t offsetX, int32_t offsetY);
    // A surface with a 3-D record whose node's own content (with its children, unless those are
    // projected one by one) is drawn as one projected plane: not a 3-D container, and something of
    // it is in view (or it has filters).
    bool drawsAsPlane() const;
    // Moves the surface's place in its parent target by (dx, dy) raster units.
    void shiftOrigin(int32_t dx, int32_t dy);

    // The frame's layout of the surface of a node drawing into `target`, for the node's device
    // matrix and colour transform (`matrix`, `color`) and whether it is visible: splits the colour
    // transform, places and sizes the surface, disables it when its size is refused or drawing is
    // suspended (the node is then drawn directly), decides whether the cached pixels stay, shift
    // with a scroll or are redrawn, and marks the changed parts of the parent target. A surface with
    // a 3-D record is placed by its projection and stays enabled only while it draws as a plane, or
    // while it is a 3-D container (its bitmap flat in the target). On return `matrix` is the matrix
    // for drawing the node's content into the surface. True when the surface was disabled, its
    // bitmaps were released or its content must be redrawn whole.
    bool layout(DisplaySurface* target, const SurfaceLayoutNode& node, MATRIX& matrix, const ColorTransform& color,
        bool visible);
    // The scroll shift the last layout applied to the pixels (raster units): the positions stored by
    // the nodes drawing into the surface move by it too.
    int32_t layoutShiftX() const { return m_layoutShiftX; }
    int32_t layoutShiftY() const { return m_layoutShiftY; }
    // The surface recorded as the parent target at the last layout.
    DisplaySurface* parentLink() const { return m_parentLink; }
    // The whole area (one rectangle) must be redrawn.
    void invalidateWholeArea();
    // Whether a point (raster units of the parent target) falls on the node through this surface:
    // outside the placement rectangle it misses (unless `skipRectTest`); inside, a surface without a
    // scroll rectangle, or an enabled one under a rotating matrix, hits; otherwise the point must lie
    // inside the scroll clip (the scroll rectangle under `matrix`). On return `matrix` and `point` are
    // in the surface's content space.
    bool hitTestPoint(MATRIX& matrix, SPOINT& point, bool cacheMatrix, bool skipRectTest) const;

    // The target a cached surface is composited into, as the direct-copy test sees it.
    struct CompositeTarget {
        // The target bitmap's pixel format (kFormat555 for a 16-bit stage), or -1 without one.
        int32_t format = -1;
        // The target lives in a texture and copies into it itself.
        bool textureBuffer = false;
        // The target refuses direct copies.
        bool refusesCopies = false;
    };
    // Whether the surface's pixels may be copied 1:1 into the target under the drawing context
    // (`matrix` and `color`, after the layout) instead of being drawn as a bitmap-filled
    // quadrilateral: never inside a clip chain, with a blend or layer state, a colour transform, a
    // matrix other than the content matrix (a fraction of a pixel, a scale, a turn), or a transparent
    // surface over a 16-bit target; without a cache-as-bitmap matrix only when the filtered pixels
    // cover the snapped bounds exactly.
    bool canBlitDirect(const CompositeTarget& target, const MATRIX& matrix, const ColorTransform& color,
        bool blendState, bool clipChainActive, bool cacheMatrix) const;
    // Hands the dirty rectangles on to the parent target: each one grown by the filters, taken
    // through the parent matrix and cut to the visible bounds.
    void propagateDirtyRects(DisplaySurface& parent, const FilterScale& stageScale);
    // A cached mask's alpha over the rectangles of the main bitmap drawn in this update (pixels):
    // where a rectangle overlaps the mask's bitmap (its filter bitmap with filters, placed at its
    // filter origin in the target both draw into) its pixels are multiplied by the mask's alpha, and
    // the rest of it becomes transparent. A mask that is an ancestor of the node counts this
    // surface's origin as 0. Only the drawn rectangles are masked: pixels kept from earlier updates
    // carry the mask already.
    void applyAlphaMask(const DisplaySurface& mask, bool maskIsAncestor, const SRECT* rects, int32_t count);
    // Where the mask's bitmap (its filter bitmap with filters, else its main bitmap) lies in this
    // surface's main bitmap (pixels), as applyAlphaMask multiplies by it; empty when the mask has
    // no pixels to give.
    SRECT alphaMaskRect(const DisplaySurface& mask, bool maskIsAncestor) const;

    // The placement (raster units of the parent target): origin and filter origin, the bitmap's
    // rectangle, the rectangle the filtered output covers (snapped bounds) and its visible part, the
    // whole filter area of the bitmap, and the matrix from the node's space to the surface's without
    // its device placement.
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t filterOriginX = 0;
    int32_t filterOriginY = 0;
    SRECT placementRect = SRECT::empty();
    SRECT snappedBounds = SRECT::empty();
    SRECT visibleBounds = SRECT::empty();
    SRECT wholeArea = SRECT::empty();
    MATRIX placementMatrix;
    // The scroll offset alone: the matrix the placement becomes while the surface is disabled.
    MATRIX scrollOnlyMatrix;
    // What the pixels were made under at the last layout.
    MATRIX previousContentMatrix;
    ColorTransform previousContentColorTransform = ColorTransform::identity();
    MATRIX previousParentMatrix;
    ColorTransform previousParentColorTransform = ColorTransform::identity();
    SRECT previousContentBounds = SRECT::empty();

    // What a renderer keeps for the surface between its paints (the scroll clip of a surface whose
    // node is drawn directly, the fill that composites its pixels); dropped with the surface or with
    // either bitmap.
    struct RendererState {
        virtual ~RendererState() = default;
    };
    std::unique_ptr<RendererState> rendererState;

    // The sub-pixel phase (raster units below a pixel) the pixels were drawn at while phase-locked.
    int32_t phaseX = 0;
    int32_t phaseY = 0;
    // Pixels the main bitmap must be shifted by before the next redraw.
    int32_t pendingScrollX = 0;
    int32_t pendingScrollY = 0;

private:
    friend void InvalidateRect(DisplaySurface& surface, const SRECT& rect, int grow);
    friend class SurfaceCacheEntry;

    void releaseMainBitmap();
    void releaseFilterBitmap();
    // The cache's eviction of one of the bitmaps.
    void purge(PixelBuffer& buffer);

    ~DisplaySurface() override;

    DisplayList* m_displayList;
    CorePlayer* m_player;
    RRaster m_raster;
    bool m_bufferNotOwned = false;
    bool m_trackingEnabled = false;
    PixelBuffer* m_pixelBuffer = nullptr;
    int32_t m_pixelFormat = kNoBufferFormat;
    SRECT m_bounds = SRECT::empty();
    SRECT m_dirtyUnion = SRECT::empty();
    int32_t m_dirtyCount = 0;
    int32_t m_dirtyAreas[kMaxDirtyRects] = {};
    SRECT m_dirtyRects[kMaxDirtyRects] = {};
    bool m_contentChanged = true;
    bool m_suspended = false;
    bool m_dirty = false;

    SurfaceHost* m_host = nullptr;
    bool m_enabled = false;
    SurfaceMode m_requestedMode;
    SurfaceMode m_currentMode;
    FilterList m_filters;
    uint32_t m_flags = 0;
    int32_t m_mainWidth = -1;
    int32_t m_mainHeight = -1;
    int32_t m_mainCapacityWidth = -1;
    int32_t m_mainCapacityHeight = -1;
    std::unique_ptr<SurfaceCacheEntry> m_mainEntry;
    PixelBuffer* m_filterBitmap = nullptr;
    std::unique_ptr<SurfaceCacheEntry> m_filterEntry;
    int32_t m_filterWidth = 0;
    int32_t m_filterHeight = 0;
    int32_t m_filterCapacityWidth = -1;
    int32_t m_filterCapacityHeight = -1;
    bool m_phaseLocked = false;
    bool m_updating = false;
    bool m_gpuUpdateFailed = false;
    std::unique_ptr<ProjectedSurfaceRecord> m_record3D;
    // A counted reference.
    DisplaySurface* m_parentLink = nullptr;
    bool m_laidOut = false;
    int32_t m_layoutShiftX = 0;
    int32_t m_layoutShiftY = 0;
};

// Adds a changed area in raster units. grow 1 widens it by two pixels on every side first (exact
// areas, such as copies into a cached surface, pass 0). Dropped silently while tracking is off or the
// surface is suspended, and when the rectangle is empty or lies outside the bounds (touching them
// counts as inside); otherwise its part inside the bounds joins the union and the list, and the list
// merges the pair that saves area (or, once it holds four, the cheapest pair).
void InvalidateRect(DisplaySurface& surface, const SRECT& rect, int grow);

} // namespace tapestry
