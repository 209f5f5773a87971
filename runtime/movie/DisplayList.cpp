/*
 * Keeps the root node of a player's display tree, the matrix from movie twips to raster units, and
 * the dirty areas of the stage. A new view size goes through updateStageMatrix, which stores the
 * matrix and, when something really changed and there is a player, calls stageMatrixChanged to
 * invalidate the surface and tell the host. Dirty areas gather on the main surface in raster units
 * and are later moved to the short screen list in pixels. Nodes belong to the collector and may
 * outlive the list, so forgetNode and the destructor cut the pointers between the two.
 */
#include "runtime/movie/DisplayList.h"

#include "runtime/movie/NodeSurfaceHost.h"

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/TimelineRebuild.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DirtyRects.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/FloatRounding.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tapestry {

namespace {

uint64_t nextIdentity()
{
    // The count is raised before it is returned, so the first list gets 1 and 0 never names a
    // list. It is atomic, so lists made on different threads still get different numbers.
    static std::atomic<uint64_t> last { 0 };
    return ++last;
}

} // namespace

// m_host falls back to the list's own m_noHost and so is never null, which is why the other
// methods call it without a test.
DisplayList::DisplayList(CorePlayer* player, RasterHost* rasterHost, StageHost* host)
    : m_player(player)
    , m_identity(nextIdentity())
    , m_host(host ? host : &m_noHost)
    , m_mainSurface(new DisplaySurface(this, player, rasterHost))
{
    m_raster = &m_mainSurface->raster();
    m_stageMatrix.setFixedIdentity();
    // A list without a collector ends here with its surface and raster but no root node, so code
    // that uses m_root has to allow for null.
    if (!player || !player->gc())
        return;

    // The stage character is not collector memory: the destructor frees it by hand. It starts
    // zeroed, so the fields not set below are 0.
    m_rootCharacter = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero));
    m_rootCharacter->bounds.setEmpty();
    m_rootCharacter->edgeBounds.setEmpty();
    m_rootCharacter->type = SCharacter::kMovieRoot;
    m_rootCharacter->id = SCharacter::kStageId;
    m_rootCharacter->flags = SCharacter::kStageFlag;

    // The root slot is registered with the collector before the node is created, so the node is
    // reachable from the moment it is stored in m_root.
    m_rootKeeper = new tbgc::GCRoot(player->gc(), &m_root, sizeof(m_root));
    m_root = SObject::create(player);
    m_root->setFlags(SObject::kVisible);
    m_root->xScale = 100.0;
    m_root->yScale = 100.0;
    m_mainSurface->addRef();
    m_root->setSurface(m_mainSurface.get());
    m_root->setCharacter(m_rootCharacter);
}

GPURenderer* DisplayList::getGPUInterface() const
{
    if (m_player && m_player->busyCount() > 0)
        return nullptr;
    // The display's renderer is asked for each time: it goes when the display tears its GL down.
    if (m_gpuFromDisplay)
        return m_displayContext ? m_displayContext->currentGPURenderer() : nullptr;
    return m_gpuRenderer;
}

namespace {

// The next node of a walk of the tree under top, parents before children.
SObject* nextInTree(SObject* node, SObject* top)
{
    if (node->firstChild())
        return node->firstChild();
    // A node without children climbs until it or an ancestor has a next sibling. The climb stops
    // at top before looking at top's own siblings, so the walk never leaves the subtree.
    for (; node && node != top; node = node->parent()) {
        if (node->nextSibling())
            return node->nextSibling();
    }
    return nullptr;
}

} // namespace

SurfaceHost* DisplayList::surfaceHost()
{
    if (!m_surfaceHost)
        m_surfaceHost = std::make_unique<NodeSurfaceHost>(*this);
    return m_surfaceHost.get();
}

void DisplayList::setBitmapCache(BitmapCache* cache)
{
    // Makes sure the surface host exists, since the lines below use m_surfaceHost directly. The
    // old cache has to be taken off the player's figures before the host is given the new one, as
    // the host holds the only pointer to it here.
    surfaceHost();
    // The cache's bytes are the player's bitmap memory figures.
    if (m_player && m_surfaceHost->bitmapCache())
        m_player->removeMemoryFigureSource(m_surfaceHost->bitmapCache());
    m_surfaceHost->setBitmapCache(cache);
    if (m_player && cache)
        m_player->addMemoryFigureSource(cache);
}

BitmapCache* DisplayList::bitmapCache() const { return m_surfaceHost ? m_surfaceHost->bitmapCache() : nullptr; }

// The order matters: the walk needs m_root and the main surface still in place, and the root has
// to lose its character before that memory is freed.
DisplayList::~DisplayList()
{
    if (m_player && m_surfaceHost && m_surfaceHost->bitmapCache())
        m_player->removeMemoryFigureSource(m_surfaceHost->bitmapCache());
    if (m_root) {
        // The nodes stay with the collector; they stop drawing into this list's surface.
        for (SObject* node = m_root; node; node = nextInTree(node, m_root)) {
            if (node->surface() == m_mainSurface.get())
                node->setSurface(nullptr);
            // Cached surfaces let go of their bitmaps and of this list's surface host.
            if (DisplaySurface* own = node->filterSurface())
                own->setDisplayList(nullptr);
        }
        // The node may live on until the collector takes it, so it must not keep a pointer to the
        // character freed below.
        m_root->setCharacter(nullptr);
        m_root = nullptr;
        delete m_rootKeeper;
    }
    if (m_rootCharacter) {
        m_rootCharacter->releaseData();
        tbgc::sysFree(m_rootCharacter);
    }
    // The surface is reference counted and can outlive the list, so its pointer back is cleared
    // before the list lets go of its reference.
    m_mainSurface->setDisplayList(nullptr);
    m_mainSurface = nullptr;
}

void DisplayList::freeRenderCaches()
{
    for (SObject* node = m_root; node; node = nextInTree(node, m_root))
        node->freeRenderCache();
}

TimelineRebuild& DisplayList::rebuild()
{
    if (!m_rebuild)
        m_rebuild = std::make_unique<TimelineRebuild>(m_player);
    return *m_rebuild;
}

void DisplayList::forgetNode(SObject* node, bool)
{
    // The old focus area is invalidated before the rectangle is emptied; the other way round there
    // would be nothing left to repaint.
    if (node == m_focusRectObject) {
        if (!m_focusRect.isEmpty())
            invalidateRect(m_focusRect);
        m_focusRect.setEmpty();
        m_focusRectObject = nullptr;
    }
    if (node == m_hitCacheObject)
        clearHitCache();
    forgetObject(node);
    if (node == focusedObject)
        focusedObject = nullptr;
    if (node == m_textFocus) {
        // Cleared before the host is called, so a host that reads textFocus() during the call no
        // longer finds the dying node.
        m_textFocus = nullptr;
        m_host->textFocusChanged(nullptr);
    }
    if (node == m_focusObject)
        m_focusObject = nullptr;
    if (node == m_rememberedTabFocus)
        m_rememberedTabFocus = nullptr;
    if (node == m_previousFocus)
        m_previousFocus = nullptr;
    // Several watches may hold the same node, so the loop runs through all of them. A watch stays
    // linked and merely reads null from now on.
    for (NodeWatch* watch = m_watches.first(); watch; watch = m_watches.next(watch)) {
        if (watch->m_node == node)
            watch->m_node = nullptr;
    }
}

void DisplayList::setFocusRect(SObject* object, const SRECT& rect)
{
    // Only stores the pair; neither the old nor the new area is invalidated here.
    m_focusRectObject = object;
    m_focusRect = rect;
}

RRaster* DisplayList::swapRaster(RRaster* raster)
{
    RRaster* previous = m_raster;
    m_raster = raster;
    // The host is copied from the main surface's own raster, not from the previous one, which may
    // itself have been a swapped-in raster or null.
    if (raster)
        raster->host = m_mainSurface->raster().host;
    return previous;
}

int32_t DisplayList::getRasterScale(const DisplayList* displayList)
{
    if (displayList && displayList->m_raster)
        return displayList->m_raster->factor;
    return 2;
}

bool DisplayList::usesVersion8Rules() const
{
    // Decides whether updateStageMatrix builds a float or a 16.16 fixed matrix. The player has the
    // say; without one the raster's host is asked, and without either the answer is false.
    if (m_player)
        return m_player->usesVersion8Rules();
    return m_raster && m_raster->host && m_raster->host->usesVersion8Rules();
}

namespace {

// Extents below 17 count as 16 when scales are computed.
int32_t scaleExtent(int32_t extent) { return extent < 17 ? 16 : extent; }

// The horizontal (or vertical) anchor of the view and of the movie by the two alignment bits.
void anchor(int32_t flags, int32_t lowBit, int32_t highBit, int32_t v0, int32_t v1, int32_t r0, int32_t r1,
    int32_t& viewAnchor, int32_t& movieAnchor)
{
    // The low bit wins when both are set. With neither, the midpoints are paired: a view from 0 to
    // 4800 and a movie from 0 to 8000 give 2400 and 4000.
    if (flags & lowBit) {
        viewAnchor = v0;
        movieAnchor = r0;
    } else if (flags & highBit) {
        viewAnchor = v1;
        movieAnchor = r1;
    } else {
        viewAnchor = wrapAdd(v0, v1) >> 1;
        movieAnchor = wrapAdd(r0, r1) >> 1;
    }
}

} // namespace

// Example: a movie of 8000 by 6000 twips in a view of 1200 by 750 pixels at shift 2 gives a view
// of 4800 by 3000 raster units and scales of 0.6 and 0.5. ShowAll takes 0.5 for both. Centred, tx
// is 2400 - 0.5 * 4000 = 400 raster units, a border of 100 pixels on each side, and ty is 0.
void DisplayList::updateStageMatrix(
    const SRECT& movieRect, const SRECT& viewRect, int32_t supersampleShift, int32_t scaleModeFlags)
{
    const int32_t s = supersampleShift;
    const int32_t f = 1 << s;
    if (m_matrixLocked && m_raster->factor == f)
        return;

    // A copy, so the reset below leaves the list's stored factors alone. Only NoScale reads it.
    DisplayScale k = m_scaleFactors;
    if (m_host->hasFixedStageRect() && m_host->displayIsGpu())
        k.reset();

    const SRECT& R = movieRect;
    SRECT V = viewRect;
    if (V.isEmpty() || V.xmax == V.xmin || V.ymax == V.ymin)
        V = { R.xmin / 20, R.xmax / 20, R.ymin / 20, R.ymax / 20 };

    // From here on the view is in raster units while the movie stays in twips, so their quotient
    // already contains the supersample factor.
    const int32_t vx0 = V.xmin << s;
    const int32_t vx1 = V.xmax << s;
    const int32_t vy0 = V.ymin << s;
    const int32_t vy1 = V.ymax << s;
    const int32_t vw = wrapSub(vx1, vx0);
    const int32_t vh = wrapSub(vy1, vy0);
    const int32_t mw = wrapSub(R.xmax, R.xmin);
    const int32_t mh = wrapSub(R.ymax, R.ymin);
    const int32_t mode = scaleModeFlags & 0xf;

    // A view within two device units of the movie's aspect keeps separate scales (no thin border).
    bool nearExact = false;
    if (mode == ShowAll && mh >= 1 && vh >= 1 && vw >= 1 && mw >= 1) {
        // m is the size the movie would have across the view's shorter side, less the view's own.
        // A movie of 8000 by 6000 twips in a 400 by 301 view at shift 0 gives 300 - 301 = -1, so
        // both scales are kept and the last row is covered.
        int32_t m;
        if (vw > vh)
            m = truncateToInt32(float(mh) * (float(vw) / float(mw))) - vh;
        else
            m = truncateToInt32(float(mw) * (float(vh) / float(mh))) - vw;
        nearExact = std::abs(int64_t(m)) < 2;
    }

    MATRIX matrix;
    const bool isFloat = usesVersion8Rules();
    if (isFloat) {
        float sx = float(scaleExtent(vw)) / float(scaleExtent(mw));
        float sy = float(scaleExtent(vh)) / float(scaleExtent(mh));
        // NoScale ignores the view's size: at stage scale 1, pixel scale 1 and factor 4, a twip is
        // 4 / 20 = 0.2 raster units. ExactFit matches no branch and keeps its two separate scales.
        if (mode == NoScale)
            sx = sy = m_stageScale * float(f) * k.pixelScale / 20.0f;
        else if (mode == NoBorder)
            sx = sy = std::max(sx, sy);
        else if (mode == ShowAll && !nearExact)
            sx = sy = std::min(sx, sy);
        matrix.setFloatIdentity();
        matrix._fp.a = sx;
        matrix._fp.d = sy;
    } else {
        int32_t sx = FixDiv(scaleExtent(vw), scaleExtent(mw));
        int32_t sy = FixDiv(scaleExtent(vh), scaleExtent(mh));
        if (mode == NoScale) {
            // The same scale in 16.16 form: 65536 << 2 is 262144, and divided by 20 that is 13107,
            // about 0.2.
            int32_t scaled = truncateToInt32(double(m_stageScale * 65536.0f)) << s;
            sx = sy = roundToInt32(k.pixelScale * float(scaled)) / 20;
        } else if (mode == NoBorder) {
            sx = sy = std::max(sx, sy);
        } else if (mode == ShowAll && !nearExact) {
            sx = sy = std::min(sx, sy);
        }
        matrix.setFixedIdentity();
        matrix._fixed.a = sx;
        matrix._fixed.d = sy;
    }

    int32_t X, Y, RX, RY;
    if (scaleModeFlags & AnchorViewOrigin) {
        X = wrapNeg(vx0);
        Y = wrapNeg(vy0);
        RX = R.xmin;
        RY = R.ymin;
    } else {
        anchor(scaleModeFlags, AlignLeft, AlignRight, vx0, vx1, R.xmin, R.xmax, X, RX);
        anchor(scaleModeFlags, AlignTop, AlignBottom, vy0, vy1, R.ymin, R.ymax, Y, RY);
    }
    if (isFloat) {
        // Solves scale * RX + tx = X, so the movie's anchor lands exactly on the view's anchor.
        matrix.tx = wrapSub(X, truncateToInt32(matrix._fp.a * float(RX)));
        matrix.ty = wrapSub(Y, truncateToInt32(matrix._fp.d * float(RY)));
    } else {
        matrix.tx = wrapSub(X, FixMul(matrix._fixed.a, RX));
        matrix.ty = wrapSub(Y, FixMul(matrix._fixed.d, RY));
    }

    // Has to run before the rounding below, because it scales and shifts tx and ty again.
    applyLetterbox(V, s, matrix);

    // Clears the bits below the factor, which rounds down to a whole pixel: at factor 4, 403
    // becomes 400 and -3 becomes -4.
    matrix.tx &= -f;
    matrix.ty &= -f;
    const uint32_t rasterFlags = (s != 0 && !m_noAntialias ? 1u : 0u) | (m_qualityBit ? 4u : 0u);

    // Compare in one form: the stored matrix follows the new one's.
    if (matrix.isFloatForm() != m_stageMatrix.isFloatForm()) {
        if (matrix.isFloatForm())
            m_stageMatrix.toFloat();
        else
            m_stageMatrix.toFixed();
    }
    bool changed;
    if (matrix.isFloatForm())
        changed = matrix._fp.a != m_stageMatrix._fp.a || matrix._fp.b != m_stageMatrix._fp.b
            || matrix._fp.c != m_stageMatrix._fp.c || matrix._fp.d != m_stageMatrix._fp.d;
    else
        changed = matrix._fixed.a != m_stageMatrix._fixed.a || matrix._fixed.b != m_stageMatrix._fixed.b
            || matrix._fixed.c != m_stageMatrix._fixed.c || matrix._fixed.d != m_stageMatrix._fixed.d;
    // A new quality counts as a change even when the matrix is the same. Without a player it reads
    // as 0, which differs from the initial -1, so the first update always goes through.
    const int32_t quality = m_player ? m_player->quality() : 0;
    if (quality != m_rasterQuality) {
        m_rasterQuality = quality;
        changed = true;
    }
    if (!changed && matrix.tx == m_stageMatrix.tx && matrix.ty == m_stageMatrix.ty && m_raster->factor == f
        && m_raster->qualityFlags == rasterFlags)
        return;

    if (m_raster->factor != f) {
        // The host hears of the new factor while m_stageMatrix still holds the old matrix.
        m_raster->factor = f;
        m_host->factorChanged(f);
    }
    // Matrix and flags are stored before stageMatrixChanged, whose host calls may read them.
    m_stageMatrix = matrix;
    m_raster->qualityFlags = rasterFlags;
    m_raster->dither = 1;
    if (m_player)
        stageMatrixChanged();
}

void DisplayList::applyLetterbox(const SRECT& view, int32_t shift, MATRIX& matrix)
{
    // Unless all these conditions hold, the letterbox is reset to none and the matrix is left as
    // it came.
    if (!m_host->displayIsGpu() || m_host->gpuOff() || !m_host->hasGpuInterface() || m_stageScale != 1.0f) {
        m_letterboxScale = 1.0f;
        m_letterboxX = 0;
        m_letterboxY = 0;
        return;
    }
    SRECT backing = m_host->backingRect();
    const int32_t backW = backing.isEmpty() ? 0 : wrapSub(backing.xmax, backing.xmin);
    const int32_t backH = backing.isEmpty() ? 0 : wrapSub(backing.ymax, backing.ymin);
    const int32_t viewW = wrapSub(view.xmax, view.xmin);
    const int32_t viewH = wrapSub(view.ymax, view.ymin);
    // Without a backing size (or a view of no size to fit into it) the previous letterbox stays.
    if (backW < 1 || backH < 1 || viewW < 1 || viewH < 1)
        return;
    const float A = float(backW) / float(viewW);
    const float B = float(backH) / float(viewH);
    // The smaller ratio fits the whole view into the backing area. A 400 by 300 view in a 1000 by
    // 600 backing has ratios 2.5 and 2, so m is 2 and m_letterboxX is (1000 - 800) / 2 = 100.
    const float m = std::min(A, B);
    if (matrix.isFloatForm()) {
        matrix._fp.a *= m;
        matrix._fp.d *= m;
    } else {
        matrix._fixed.a = truncateToInt32(double(matrix._fixed.a) * m);
        matrix._fixed.d = truncateToInt32(double(matrix._fixed.d) * m);
    }
    m_letterboxScale = m;
    if (A < B) {
        m_letterboxX = 0;
        m_letterboxY = (backH - truncateToInt32(m * float(viewH))) / 2;
        matrix.tx = truncateToInt32(float(matrix.tx) * m);
        // The letterbox offsets are kept in pixels, so they are shifted into raster units before
        // being added to the translation.
        matrix.ty = wrapAdd(truncateToInt32(m * float(matrix.ty)), m_letterboxY << shift);
    } else {
        m_letterboxX = (backW - truncateToInt32(m * float(viewW))) / 2;
        m_letterboxY = 0;
        matrix.tx = wrapAdd(truncateToInt32(m * float(matrix.tx)), m_letterboxX << shift);
        matrix.ty = truncateToInt32(float(matrix.ty) * m);
    }
}

void DisplayList::stageMatrixChanged()
{
    // The bounds come first, because invalidateAll marks whatever the surface's bounds are at that
    // moment.
    m_mainSurface->resetBounds();
    invalidateAll();
    if (m_root)
        m_root->invalidate(SObject::kNeedsRedraw);
    m_host->refreshFocusRect();
    m_host->stageChanged();
    for (SObject* child = m_root ? m_root->firstChild() : nullptr; child; child = child->nextSibling())
        m_host->notifyStageResize(*child);
}

void DisplayList::setBackgroundColor(int32_t color, int32_t priority)
{
    // The stored priority starts at 0, so a first call with 0 is ignored and one with 1 is taken;
    // a second call with 1 is then ignored too.
    if (priority != -1 && m_backgroundPriority >= priority)
        return;
    if (color != m_backgroundColor) {
        invalidateAll();
        m_backgroundColor = color;
        m_lastBackgroundColor = color;
    }
    // The priority rises even when the colour was already the same, so later calls of that
    // priority or lower are shut out.
    if (priority != -1)
        m_backgroundPriority = priority;
}

void DisplayList::invalidateRect(const SRECT& rect) { InvalidateRect(*m_mainSurface.get(), rect, 1); }

void DisplayList::invalidateAll()
{
    // The single rectangle added next covers the whole surface, so the separate entries are no
    // longer needed.
    m_mainSurface->forgetDirtyRects();
    InvalidateRect(*m_mainSurface.get(), m_mainSurface->bounds(), 1);
}

void DisplayList::addScreenDirtyRect(const SRECT& pixelRect)
{
    if (m_screenCount == kMaxScreenRects)
        MergeDirtyRects(true, m_screenCount, m_screenRects, m_screenAreas);
    // Keeps the write below inside the arrays in case the merge left no free slot.
    if (m_screenCount > kMaxScreenRects - 1)
        return;
    SRECT rect = pixelRect;
    SRECT visible = m_host->visibleRect();
    // An empty visible rectangle means no clipping, not that nothing is visible.
    if (!visible.isEmpty())
        intersectRect(rect, visible, rect);
    if (rect.isEmpty())
        return;
    m_screenRects[m_screenCount] = rect;
    // The areas run parallel to the rectangles and are handed to the merge with them, so both
    // entries must be written together.
    m_screenAreas[m_screenCount] = DirtyRectArea(rect);
    ++m_screenCount;
}

int32_t DisplayList::getScreenDirtyRects(SRECT out[kMaxScreenRects])
{
    // Runs before the dirty list is read, so that what the bounds pass adds to it is included.
    calcBounds();
    const DisplaySurface& surface = *m_mainSurface.get();
    const int32_t factor = m_raster->factor;
    for (int32_t i = 0; i < surface.dirtyCount(); ++i) {
        SRECT rect = surface.dirtyRect(i);
        if (factor != 1 && !rect.isEmpty())
            rect.shiftRight(factor);
        addScreenDirtyRect(rect);
    }
    // Works on the member list in place. Rectangles stay in it across calls until
    // clearScreenDirtyRects, so a second call returns the earlier areas as well.
    OptimizeDirtyRects(m_screenCount, m_screenRects, m_screenAreas);
    std::copy(m_screenRects, m_screenRects + m_screenCount, out);
    return m_screenCount;
}

void DisplayList::clearHitCache()
{
    m_hitCacheValid = false;
    m_hitCacheKind = 0;
    m_hitCachePoint[0] = 0;
    m_hitCachePoint[1] = 0;
    // hitCacheObject() returns this pointer without looking at the valid flag, so it has to be
    // cleared too.
    m_hitCacheObject = nullptr;
}

} // namespace tapestry
