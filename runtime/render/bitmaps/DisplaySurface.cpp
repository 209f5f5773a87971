/*
 * Keeps the bitmaps a display node is drawn into: their size, format and lifetime, their place in
 * the parent target and the areas to draw again. setBounds comes first and fixes the content and
 * filter bounds. layout then splits the colour transform, places the bitmap, passes it through a
 * gate, compares the result with the state saved by the previous layout and saves the new state
 * for the next one. allocateBitmaps works from the pixel sizes that layout leaves behind. Changes
 * gather as dirty rectangles through InvalidateRect, and propagateDirtyRects hands them to the
 * parent, grown by the filters. Rectangles and origins are in raster units, m_raster.factor to a
 * pixel, while the main and filter sizes are whole pixels.
 */
#include "runtime/render/bitmaps/DisplaySurface.h"

#include "runtime/render/bitmaps/DirtyRects.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <string>

namespace tapestry {

namespace {

// The 64-bit parameters widen the 32-bit sizes before the multiplication, so the product of two
// large sides does not overflow.
int64_t area(int64_t width, int64_t height) { return width * height; }

// Twenty twips make a pixel. The product is formed in 64 bits and clamped: 107374182 pixels give
// 2147483640, which still fits, while 107374183 would give 2147483660 and becomes 2147483647.
int32_t toTwips(int32_t pixels)
{
    return static_cast<int32_t>(std::clamp<int64_t>(
        int64_t { pixels } * 20, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Marks the rectangle of a surface (when there is one) as changed.
void invalidateIn(DisplaySurface* surface, const SRECT& rect)
{
    // Callers pass parent links and targets that may be null; those and empty rectangles mark
    // nothing.
    if (surface && !rect.isEmpty())
        InvalidateRect(*surface, rect, 0);
}

} // namespace

// The limit grows with the content version, and from version 10 the total counts as well as the
// sides. At version 11 a 4096 x 4096 surface has 16777216 pixels and is refused by one, while 4095
// x 4096 passes. Zero and negative sizes pass here; isSizeRejected tests the main size for those
// itself.
bool surfaceSizeAllowed(int32_t contentVersion, int32_t width, int32_t height)
{
    int64_t pixels = area(width, height);
    if (contentVersion <= 9)
        return width <= 2880 && height <= 2880;
    if (contentVersion <= 12)
        return width < 8192 && height < 8192 && pixels <= 16777215;
    return width <= 107374182 && height <= 107374182 && pixels < 536870912;
}

// The entry refers to the surface and the buffer without owning them, so it has to be destroyed
// before the buffer is deleted. The two release methods keep that order.
SurfaceCacheEntry::SurfaceCacheEntry(int32_t kind, DisplaySurface& surface, PixelBuffer& buffer, int32_t characterKind)
    : m_kind(kind)
    , m_surface(surface)
    , m_buffer(buffer)
    , m_characterKind(characterKind)
{
}

// A buffer that reports no bytes of its own falls back to the size recorded when it was allocated.
int64_t SurfaceCacheEntry::byteSize() const
{
    int64_t own = m_buffer.byteSize();
    return own ? own : m_reportedSize;
}

// Tells the cache whether the bitmap may be dropped now. A surface in the middle of an update, and
// certain character kinds, keep both bitmaps.
bool SurfaceCacheEntry::canPurge() const
{
    if (m_surface.m_updating || m_characterKind == 4 || m_characterKind == 9 || m_characterKind == 14)
        return false;
    // Each bitmap has its own hold flag, so a held filter bitmap does not keep the main one, nor
    // the reverse. A 3-D descendant holds the main bitmap only.
    if (m_kind == kFilterBitmap)
        return !(m_surface.m_flags & DisplaySurface::kFilterHeldForFill);
    return !(m_surface.m_flags & (DisplaySurface::kMainHeldForFill | DisplaySurface::kHas3DDescendant));
}

// Where the surface still owns this buffer, the call destroys the entry itself, because releasing
// a bitmap resets its entry. The caller must not touch the entry afterwards.
void SurfaceCacheEntry::purge() { m_surface.purge(m_buffer); }

// Sets no host and no matrices. allocateBitmaps needs a host, so until setHost supplies one the
// pixels have to come from setPixelBuffer.
DisplaySurface::DisplaySurface(DisplayList* displayList, CorePlayer* player, RasterHost* rasterHost)
    : m_displayList(displayList)
    , m_player(player)
    , m_raster(rasterHost)
{
}

DisplaySurface::DisplaySurface(
    DisplayList* displayList, CorePlayer* player, RasterHost* rasterHost, SurfaceHost* host, const SurfaceMode* mode)
    : m_displayList(displayList)
    , m_player(player)
    , m_raster(rasterHost)
    , m_host(host)
{
    // A null mode leaves the requested mode at its default.
    if (mode)
        m_requestedMode = *mode;
    // With both modes equal, the first layout sees no mode change; its redraw comes from m_laidOut
    // instead.
    m_currentMode = m_requestedMode;
    contentMatrix.setIdentity(rasterHost);
    parentMatrix.setIdentity(rasterHost);
    placementMatrix.setIdentity(rasterHost);
    scrollOnlyMatrix.setIdentity(rasterHost);
    previousContentMatrix.setIdentity(rasterHost);
    previousParentMatrix.setIdentity(rasterHost);
    if (host && host->gpuRendering())
        m_flags = kGpuPlayer;
}

DisplaySurface::~DisplaySurface()
{
    // What a renderer keeps may point at the bitmaps.
    rendererState.reset();
    // Gives back the reference that layout or commitLayout took on the parent target.
    if (m_parentLink)
        m_parentLink->release();
    releaseFilterBitmap();
    // A buffer lent through setPixelBuffer belongs to the lender and is not deleted. The filter
    // bitmap is never lent, so it needs no such test.
    if (!m_bufferNotOwned)
        releaseMainBitmap();
}

// Moving to another display list drops the bitmaps and the host; the same list, or a surface
// without a host, just stores the pointer.
void DisplaySurface::setDisplayList(DisplayList* displayList)
{
    if (displayList != m_displayList && m_host) {
        // Has to run before the host is cleared: releasing the bitmaps detaches their cache
        // entries through m_host.
        reset(false);
        m_enabled = false;
        setHost(nullptr);
    }
    m_displayList = displayList;
}

void DisplaySurface::setHost(SurfaceHost* host)
{
    m_host = host;
    // Kept in step with the host, since wantedFormat and the allocation code read the flag and do
    // not ask the host. A null host clears it.
    setFlag(kGpuPlayer, host && host->gpuRendering());
}

// Frees the main bitmap with everything that refers to it, outermost first: renderer state, the
// host's cache link, the entry, then the buffer. It deletes without asking who owns the buffer, so
// callers check m_bufferNotOwned before calling. The capacity stays, which lets a later allocation
// return to the same size.
void DisplaySurface::releaseMainBitmap()
{
    rendererState.reset();
    if (m_mainEntry && m_host)
        m_host->detachCacheEntry(*m_mainEntry);
    m_mainEntry.reset();
    delete m_pixelBuffer;
    m_pixelBuffer = nullptr;
    m_flags &= ~kMainHeldForFill;
}

// Same order as for the main bitmap, with no ownership question. Calling it without a filter
// bitmap does no harm, as deleting null does nothing.
void DisplaySurface::releaseFilterBitmap()
{
    rendererState.reset();
    if (m_filterEntry && m_host)
        m_host->detachCacheEntry(*m_filterEntry);
    m_filterEntry.reset();
    delete m_filterBitmap;
    m_filterBitmap = nullptr;
    m_flags &= ~kFilterHeldForFill;
}

void DisplaySurface::touchBitmaps()
{
    if (!m_host)
        return;
    // Either entry may be missing, for instance after a purge or where no filter bitmap was
    // wanted.
    for (SurfaceCacheEntry* entry : { m_mainEntry.get(), m_filterEntry.get() }) {
        if (entry)
            m_host->touchCacheEntry(*entry);
    }
}

// Reached from a cache entry that gives up its bitmap. The host is asked for a redraw because the
// pixels are lost, and a lent main buffer is left alone. The phase lock is set even when the
// buffer matches neither bitmap; reset and a redrawing layout lift it.
void DisplaySurface::purge(PixelBuffer& buffer)
{
    m_phaseLocked = true;
    if (&buffer == m_filterBitmap) {
        if (m_host)
            m_host->requestRedraw();
        releaseFilterBitmap();
    } else if (&buffer == m_pixelBuffer && !m_bufferNotOwned) {
        if (m_host)
            m_host->requestRedraw();
        releaseMainBitmap();
    }
}

void DisplaySurface::setCacheAsBitmap(bool on)
{
    uint32_t bits
        = on ? m_requestedMode.bits | SurfaceMode::kCacheAsBitmap : m_requestedMode.bits & ~SurfaceMode::kCacheAsBitmap;
    // Asking for the state already in force leaves m_contentChanged untouched, so it triggers no
    // work.
    if (bits != m_requestedMode.bits) {
        m_requestedMode.bits = bits;
        m_contentChanged = true;
    }
}

// Edits a copy so that bits and colour can be compared with the old mode before it is replaced.
// Bits above the low 24 of rgb are dropped: 0xFF336699 stores red 0x33, green 0x66 and blue 0x99.
// Switching off clears the bit but keeps the stored colour.
void DisplaySurface::setOpaqueBackground(bool on, uint32_t rgb)
{
    SurfaceMode mode = m_requestedMode;
    if (on) {
        mode.bits |= SurfaceMode::kOpaqueBackground;
        mode.red = static_cast<uint8_t>(rgb >> 16);
        mode.green = static_cast<uint8_t>(rgb >> 8);
        mode.blue = static_cast<uint8_t>(rgb);
    } else {
        mode.bits &= ~SurfaceMode::kOpaqueBackground;
    }
    if (mode.bits != m_requestedMode.bits || mode.red != m_requestedMode.red || mode.green != m_requestedMode.green
        || mode.blue != m_requestedMode.blue) {
        m_requestedMode = mode;
        m_contentChanged = true;
    }
}

// Position and size are treated differently. A new size or a newly set rectangle marks the content
// as changed, while a new position is just stored; layout finds it by comparing with the current
// mode and can shift the existing pixels.
void DisplaySurface::setScrollRect(bool on, int32_t x, int32_t y, int32_t width, int32_t height)
{
    SurfaceMode& mode = m_requestedMode;
    if (!on) {
        if (mode.bits & SurfaceMode::kScrollRect) {
            mode.bits &= ~SurfaceMode::kScrollRect;
            m_contentChanged = true;
        }
        return;
    }
    // Negative sizes count as 0. A width of 100 pixels is stored as 2000 twips.
    int32_t twipsWidth = toTwips(std::max(width, 0));
    int32_t twipsHeight = toTwips(std::max(height, 0));
    // Compares with the stored size, so it has to come before the assignments below.
    if (!(mode.bits & SurfaceMode::kScrollRect) || twipsWidth != mode.scrollWidth || twipsHeight != mode.scrollHeight)
        m_contentChanged = true;
    mode.bits |= SurfaceMode::kScrollRect;
    mode.scrollX = toTwips(x);
    mode.scrollY = toTwips(y);
    mode.scrollWidth = twipsWidth;
    mode.scrollHeight = twipsHeight;
}

// Takes over the list and marks the surface as changed without comparing it with the old one, so
// setting an equal list still makes the filters run again.
void DisplaySurface::setFilters(FilterList filters)
{
    m_filters = std::move(filters);
    if (m_filters.count)
        m_requestedMode.bits |= SurfaceMode::kFilters;
    else
        m_requestedMode.bits &= ~SurfaceMode::kFilters;
    m_flags |= kFiltersMustRun;
    m_contentChanged = true;
}

// The size the content needs, in pixels. The bitmap itself may be larger, up to the slack
// mainBitmapNeedsAllocation tolerates.
void DisplaySurface::setMainSize(int32_t width, int32_t height)
{
    m_mainWidth = width;
    m_mainHeight = height;
}

void DisplaySurface::setFilterSize(int32_t width, int32_t height)
{
    m_filterWidth = width;
    m_filterHeight = height;
}

// A format without alpha is chosen only for an unfiltered, unskewed surface with an opaque
// background off the GPU path. It then follows a 555 parent, or is plain opaque for any other
// parent or none.
int32_t DisplaySurface::wantedFormat(const DisplaySurface* parent, bool skewed) const
{
    if (m_filters.count || !(m_requestedMode.bits & SurfaceMode::kOpaqueBackground) || skewed || (m_flags & kGpuPlayer))
        return kFormatPremultiplied;
    return parent && parent->pixelFormat() == kFormat555 ? kFormat555 : kFormatOpaque;
}

// Answers whether allocateBitmaps must make a new main bitmap, and has a side effect: where the
// old capacity is too generous it is zeroed, so that the next allocation can shrink. A content
// size of zero needs no bitmap.
bool DisplaySurface::mainBitmapNeedsAllocation(const DisplaySurface* parent, bool skewed, bool gpuPath)
{
    if (!m_mainWidth || !m_mainHeight)
        return false;
    int64_t content = area(m_mainWidth, m_mainHeight);
    if (m_pixelBuffer && m_pixelBuffer->isValid()) {
        int32_t width = m_pixelBuffer->width();
        int32_t height = m_pixelBuffer->height();
        if (width < m_mainWidth || height < m_mainHeight)
            return true;
        // Tolerates up to a third more area than needed. For 100 x 100 content a 120 x 110 bitmap
        // stays (39600 against 40000), while 120 x 120 goes (43200). Without the zeroing,
        // allocateBitmaps would take the larger old capacity again.
        if (3 * area(width, height) > 4 * content) {
            m_mainCapacityWidth = m_mainCapacityHeight = 0;
            return true;
        }
        // The GPU path has no slack: the bitmap must match the content size exactly.
        if (gpuPath && (width != m_mainWidth || height != m_mainHeight))
            return true;
        return static_cast<int32_t>(m_pixelBuffer->pixelFormat()) != wantedFormat(parent, skewed);
    }
    // No usable bitmap exists, so one is needed in any case; the same one-third rule decides
    // whether the remembered capacity still counts.
    if (3 * area(m_mainCapacityWidth, m_mainCapacityHeight) > 4 * content)
        m_mainCapacityWidth = m_mainCapacityHeight = 0;
    return true;
}

// Stricter than the main bitmap's test: once a valid filter bitmap is larger than needed in either
// direction, it is replaced. The parameter is ignored.
bool DisplaySurface::filterBitmapNeedsAllocation(bool)
{
    if (!m_filterWidth || !m_filterHeight)
        return false;
    if (m_filterBitmap && m_filterBitmap->isValid()) {
        int32_t width = m_filterBitmap->width();
        int32_t height = m_filterBitmap->height();
        if (width < m_filterWidth || height < m_filterHeight)
            return true;
        if (width > m_filterWidth || height > m_filterHeight) {
            m_filterCapacityWidth = m_filterCapacityHeight = 0;
            return true;
        }
        return m_filterBitmap->pixelFormat() != PixelBuffer::kARGB32;
    }
    // The one-third slack applies here just to the remembered capacity, when no valid bitmap is
    // left.
    if (3 * area(m_filterCapacityWidth, m_filterCapacityHeight) > 4 * area(m_filterWidth, m_filterHeight))
        m_filterCapacityWidth = m_filterCapacityHeight = 0;
    return true;
}

// Creates whichever of the wanted bitmaps is missing or unfit. True means that nothing wanted
// failed, including when there was nothing to do. A false from the filter part leaves a newly made
// main bitmap in place.
bool DisplaySurface::allocateBitmaps(const DisplaySurface* parent, int32_t characterKind, bool skewed, bool wantMain,
    bool wantFilter, uint32_t mainFlags, uint32_t filterFlags)
{
    if (!parent || !m_host)
        return false;
    // The format must be settled before a buffer is created with it.
    if (m_pixelFormat == kNoBufferFormat)
        updateFormat(parent, skewed);
    bool gpuPath = m_flags & kGpuPlayer;
    if (wantMain && mainBitmapNeedsAllocation(parent, skewed, gpuPath)) {
        if (gpuPath) {
            m_mainCapacityWidth = m_mainWidth;
            m_mainCapacityHeight = m_mainHeight;
        } else {
            // Capacity grows to the largest size asked for, so content that swings between 100 and
            // 120 pixels wide need not reallocate each time. mainBitmapNeedsAllocation zeroes it
            // when it becomes too generous.
            m_mainCapacityWidth = std::max(m_mainCapacityWidth, m_mainWidth);
            m_mainCapacityHeight = std::max(m_mainCapacityHeight, m_mainHeight);
        }
        // A lent buffer is merely forgotten, while an owned one is deleted. Whatever is created
        // next is owned, hence the flag cleared below.
        if (m_bufferNotOwned)
            m_pixelBuffer = nullptr;
        else
            releaseMainBitmap();
        m_bufferNotOwned = false;
        PixelBuffer* buffer
            = m_host->createSurfaceBuffer(m_mainCapacityWidth, m_mainCapacityHeight, m_pixelFormat, mainFlags);
        if (!buffer) {
            // isSizeRejected reads this flag, so while it is set layout disables the surface and
            // its node is drawn directly.
            m_flags |= kAllocationFailed;
            return false;
        }
        // Stored before the validity test, so that a buffer without usable pixels is still owned
        // and gets deleted later. It receives no cache entry.
        m_pixelBuffer = buffer;
        if (!buffer->isValid())
            return false;
        m_mainEntry
            = std::make_unique<SurfaceCacheEntry>(SurfaceCacheEntry::kMainBitmap, *this, *buffer, characterKind);
        // Recorded now because byteSize falls back to it once the buffer itself reports zero.
        m_mainEntry->setReportedSize(buffer->byteSize());
        m_host->attachCacheEntry(*m_mainEntry);
        // The new bitmap has no content yet, so all of it becomes dirty. The order matters:
        // InvalidateRect does nothing while tracking is off, clips to m_bounds, and appends at
        // m_dirtyCount.
        m_trackingEnabled = true;
        resetBounds();
        m_dirtyCount = 0;
        InvalidateRect(*this, m_bounds, 0);
    }
    if (wantFilter && filterBitmapNeedsAllocation(gpuPath)) {
        m_filterCapacityWidth = std::max(m_filterCapacityWidth, m_filterWidth);
        m_filterCapacityHeight = std::max(m_filterCapacityHeight, m_filterHeight);
        releaseFilterBitmap();
        PixelBuffer* buffer
            = m_host->createSurfaceBuffer(m_filterCapacityWidth, m_filterCapacityHeight, m_pixelFormat, filterFlags);
        if (!buffer)
            return false;
        m_filterBitmap = buffer;
        if (!buffer->isValid())
            return false;
        m_filterEntry
            = std::make_unique<SurfaceCacheEntry>(SurfaceCacheEntry::kFilterBitmap, *this, *buffer, characterKind);
        m_filterEntry->setReportedSize(buffer->byteSize());
        m_host->attachCacheEntry(*m_filterEntry);
        // The new filter bitmap holds no filter output yet, so the filters have to run even if the
        // content did not change.
        m_flags |= kFiltersMustRun;
    }
    return true;
}

// Drops bitmaps that no longer fit the sizes placeInParent has just set, without making new ones.
// A true result makes layout redraw the whole surface, since the old pixels are gone. Lent buffers
// are left alone.
bool DisplaySurface::releaseStaleBitmaps(const DisplaySurface* parent, bool skewed)
{
    bool released = false;
    bool gpuPath = m_flags & kGpuPlayer;
    // The size test also keeps out the -1 that a full reset leaves behind.
    if (m_mainWidth > 0 && m_mainHeight > 0 && m_pixelBuffer && !m_bufferNotOwned
        && mainBitmapNeedsAllocation(parent, skewed, gpuPath)) {
        releaseMainBitmap();
        // Comes after the fitness test, which may have zeroed the capacity; the maximum then takes
        // the new size alone.
        m_mainCapacityWidth = std::max(m_mainCapacityWidth, m_mainWidth);
        m_mainCapacityHeight = std::max(m_mainCapacityHeight, m_mainHeight);
        updateFormat(parent, skewed);
        released = true;
    }
    if (m_filters.count && m_filterBitmap && filterBitmapNeedsAllocation(gpuPath)) {
        releaseFilterBitmap();
        m_filterCapacityWidth = std::max(m_filterCapacityWidth, m_filterWidth);
        m_filterCapacityHeight = std::max(m_filterCapacityHeight, m_filterHeight);
        released = true;
    }
    return released;
}

// Drops both bitmaps. The partial form keeps sizes, capacity and format, and also m_enabled, which
// passGate reads afterwards. The full form returns the surface to a state where nothing has been
// measured.
void DisplaySurface::reset(bool full)
{
    m_phaseLocked = false;
    m_gpuUpdateFailed = false;
    if (m_bufferNotOwned)
        m_pixelBuffer = nullptr;
    else
        releaseMainBitmap();
    m_flags &= ~kMainHeldForFill;
    releaseFilterBitmap();
    if (full) {
        // A main size below 1 makes isSizeRejected refuse the surface until placeInParent measures
        // it again.
        m_mainWidth = m_mainHeight = -1;
        // The maximum taken in allocateBitmaps lets any real size win over -1.
        m_mainCapacityWidth = m_mainCapacityHeight = -1;
        m_pixelFormat = kNoBufferFormat;
        m_currentMode = m_requestedMode;
        m_enabled = false;
    }
}

// Covers more than size: a mode with none of the bitmap bits and an earlier failed allocation are
// refused too. Without a host the version counts as 0, which selects the 2880 limit. The filter
// size may be 0, but the main size must be at least 1 x 1.
bool DisplaySurface::isSizeRejected() const
{
    int32_t version = m_host ? m_host->contentVersion() : 0;
    return !(m_requestedMode.bits & SurfaceMode::kBitmapMask) || (m_flags & kAllocationFailed)
        || !surfaceSizeAllowed(version, m_mainWidth, m_mainHeight)
        || !surfaceSizeAllowed(version, m_filterWidth, m_filterHeight) || m_mainWidth < 1 || m_mainHeight < 1;
}

// Wraps isSizeRejected with a debugger warning that is sent at most once while the surface stays
// refused. Acceptance clears the flag, so a later refusal can warn again.
bool DisplaySurface::checkSizeRejected(bool has3DRecord)
{
    if (!isSizeRejected()) {
        m_flags &= ~kSizeWarningSent;
        return false;
    }
    if (!(m_flags & kSizeWarningSent) && m_host) {
        int32_t version = m_host->contentVersion();
        int32_t id = 0;
        if (has3DRecord && !surfaceSizeAllowed(version, m_mainWidth, m_mainHeight))
            id = kWarning3DTooLarge;
        else if (m_filters.count && !surfaceSizeAllowed(version, m_filterWidth, m_filterHeight))
            id = kWarningFilterTooLarge;
        // The id stays 0 when the refusal has another cause, such as a mode without bitmap bits,
        // and then nothing is sent.
        if (id)
            m_host->sendDebuggerWarning(id, std::to_string(m_filterWidth), std::to_string(m_filterHeight));
    }
    m_flags |= kSizeWarningSent;
    return true;
}

// Lends the surface a buffer that the caller keeps owning; it must stay alive while the surface
// uses it. A different bitmap that the surface owned is released first. Null leaves the surface
// with no format, and the whole bounds become dirty either way.
void DisplaySurface::setPixelBuffer(PixelBuffer* buffer)
{
    if (m_pixelBuffer != buffer && !m_bufferNotOwned)
        releaseMainBitmap();
    m_pixelBuffer = buffer;
    m_pixelFormat = buffer ? static_cast<int32_t>(buffer->pixelFormat()) : kNoBufferFormat;
    m_bufferNotOwned = true;
    m_trackingEnabled = true;
    resetBounds();
    m_dirtyCount = 0;
    InvalidateRect(*this, m_bounds, 1);
}

// Sets the area that InvalidateRect clips to. A 200 x 100 buffer that owns its pixels gives 800 x
// 400 at factor 4; without such a buffer a default extent stands in.
void DisplaySurface::resetBounds()
{
    m_bounds.xmin = 0;
    m_bounds.ymin = 0;
    if (m_pixelBuffer && m_pixelBuffer->ownsPixels() == 1) {
        m_bounds.xmax = m_pixelBuffer->width();
        m_bounds.ymax = m_pixelBuffer->height();
    } else {
        m_bounds.xmax = kDefaultExtent;
        m_bounds.ymax = kDefaultExtent;
    }
    m_bounds.multiplyAll(m_raster.factor);
}

// Adds one rectangle to the surface's dirty list, clipped to its bounds. With grow set to 1 it is
// first widened by two pixels on each side, so that 40..80 becomes 32..88 at factor 4.
void InvalidateRect(DisplaySurface& surface, const SRECT& rect, int grow)
{
    if (!surface.m_trackingEnabled || surface.m_suspended)
        return;
    SRECT area = rect;
    if (grow == 1)
        area.outset(2 * surface.m_raster.factor);
    const SRECT& bounds = surface.m_bounds;
    if (area.isEmpty() || area.xmin > bounds.xmax || bounds.xmin > area.xmax || area.ymin > bounds.ymax
        || bounds.ymin > area.ymax)
        return;
    // The slot is written without a range check, so the list must have room on entry.
    // MergeDirtyRects is told when the list has just become full and has to free a slot before the
    // next call.
    int32_t slot = surface.m_dirtyCount;
    intersectRect(bounds, area, surface.m_dirtyRects[slot]);
    SRECT::unionOf(surface.m_dirtyUnion, surface.m_dirtyUnion, surface.m_dirtyRects[slot]);
    // The areas run parallel to the rectangles, and the merge works on both, so each slot needs
    // the two set together.
    surface.m_dirtyAreas[slot] = DirtyRectArea(surface.m_dirtyRects[slot]);
    surface.m_dirtyCount = slot + 1;
    MergeDirtyRects(surface.m_dirtyCount == DisplaySurface::kMaxDirtyRects, surface.m_dirtyCount, surface.m_dirtyRects,
        surface.m_dirtyAreas);
}

// Derives the content and filter bounds from the device matrix. On return, bounds holds the
// device-space box grown by the filters, while contentBounds and filterBounds are relative to the
// node's origin. Must run before layout, whose placement and comparisons read these members.
void DisplaySurface::setBounds(const MATRIX& device, SRECT& bounds, bool margin, const FilterScale& stageScale)
{
    contentMatrix = device;
    const int32_t k = m_raster.factor;
    if (m_requestedMode.bits & SurfaceMode::kScrollRect) {
        // The scroll rectangle's size in the node's space, a negative size on the negative side.
        const int32_t width = m_requestedMode.scrollWidth;
        const int32_t height = m_requestedMode.scrollHeight;
        contentScrollRect = { std::min(0, width), std::max(0, width), std::min(0, height), std::max(0, height) };
        device.transformRect(contentScrollRect, contentBounds);
        bounds = contentBounds;
    } else if ((m_requestedMode.bits & SurfaceMode::kOpaqueBackground) && rotatesOrSkews(device)) {
        // The background covers the box of the rotated own-space bounds.
        contentScrollRect = bounds;
        device.transformRect(contentScrollRect, contentBounds);
        bounds = contentBounds;
    } else {
        // No own-space rectangle is needed here: bounds are taken as being in device space
        // already.
        contentScrollRect = SRECT::empty();
        contentBounds = bounds;
    }

    // An empty rectangle becomes plain zeros, so that the arithmetic below starts from a zero size
    // at the origin.
    if (contentBounds.isEmpty()) {
        contentBounds = { 0, 0, 0, 0 };
    } else {
        // Taking out the translation keeps contentBounds the same when the node merely moves by
        // whole amounts; layout redraws a cached surface when they differ.
        contentBounds.xmin -= device.tx;
        contentBounds.xmax -= device.tx;
        contentBounds.ymin -= device.ty;
        contentBounds.ymax -= device.ty;
    }

    if (margin) {
        contentBounds.outset(2 * k);
    } else {
        contentBounds.alignOut(k);
        // For versions up to 8 the extra units make pixelsUp count one pixel more: at factor 4 a
        // width of 40 becomes 43, which rounds up to 11 pixels and not 10.
        if (m_host && m_host->contentVersion() <= 8) {
            contentBounds.xmax += k - 1;
            contentBounds.ymax += k - 1;
        }
    }
    // Puts the top-left of the content on the bitmap's pixel (0, 0): with xmin at -8, tx becomes
    // 8.
    contentMatrix.tx = -contentBounds.xmin;
    contentMatrix.ty = -contentBounds.ymin;

    filterBounds = contentBounds;
    if (m_filters.empty() || contentBounds.xmin == contentBounds.xmax || contentBounds.ymin == contentBounds.ymax)
        return;
    // Filters are chained, each growing what the one before it produced. The caller's bounds and
    // the origin-relative filterBounds go through the same chain side by side.
    for (const BitmapFilter* filter = m_filters.first; filter; filter = filter->next) {
        SRECT grown;
        filter->outputBounds(bounds, bounds, grown, k, stageScale);
        bounds = grown;
        filter->outputBounds(filterBounds, filterBounds, grown, k, stageScale);
        filterBounds = grown;
    }
}

void DisplaySurface::deviceScaleMatrix(const MATRIX& matrix, const FilterScale& stageScale, MATRIX& out) const
{
    // The factor 0.05 turns twips into pixels. At factor 4 and stage scale 1 the scale is 0.2, so
    // 20 twips become 4 raster units, which is one pixel.
    const double k = m_raster.factor * 0.05;
    MATRIX first = matrix;
    MATRIX scale;
    scale.setScaleFloat(static_cast<float>(stageScale.x * k), static_cast<float>(stageScale.y * k));
    MATRIX::concat(first, scale, out);
}

// Divides the node's transform between the pixels and the compositing. What goes into the content
// part is drawn into the bitmap, and a change there costs a redraw; the parent part is applied
// when the bitmap is put into the target.
void DisplaySurface::splitColorTransform(
    const MATRIX& matrix, const ColorTransform& color, bool cacheMatrix, bool usedAsMask)
{
    parentMatrix.setIdentity(m_raster.host);
    parentColorTransform.setIdentity();
    if (cacheMatrix) {
        // The bitmap holds the content under contentMatrix, so the parent matrix undoes that and
        // applies the current one. Content drawn at scale 2 for a node now at scale 3 is
        // composited at 1.5.
        MATRIX inverse;
        MATRIX::invert(contentMatrix, inverse, m_raster.host);
        MATRIX device = matrix;
        MATRIX::concat(inverse, device, parentMatrix);
    }
    const bool background = m_requestedMode.bits & SurfaceMode::kOpaqueBackground;
    // A fade is left to the compositing unless the surface has an opaque background, is 3-D or
    // serves as a mask. applyAlphaMask reads a mask's alpha straight from its pixels, so there the
    // fade has to be in them.
    if (color.isAlphaScaleOnly() && !background && !m_record3D && !usedAsMask) {
        // An alpha fade never forces a redraw: the compositing applies it.
        contentColorTransform.setIdentity();
        parentColorTransform = color;
    } else {
        contentColorTransform = color;
    }
}

namespace {

// Whole pixels of a length in raster units, rounded up.
int32_t pixelsUp(int32_t length, int32_t shift)
{
    // With shift 2, a length of 41 gives (41 + 3) >> 2 = 11 pixels. The sum is formed in 64 bits
    // so that lengths near the 32-bit limit do not overflow.
    return static_cast<int32_t>((int64_t { length } + (int64_t { 1 } << shift) - 1) >> shift);
}

// An empty rectangle counts as 0 wide, so its coordinates do not enter the subtraction.
int32_t width(const SRECT& r) { return r.isEmpty() ? 0 : r.xmax - r.xmin; }
int32_t height(const SRECT& r) { return r.isEmpty() ? 0 : r.ymax - r.ymin; }

void moveRect(SRECT& r, int32_t dx, int32_t dy)
{
    // Shifting an empty rectangle could turn its marker coordinates into something no longer
    // recognised as empty.
    if (r.isEmpty())
        return;
    r.xmin += dx;
    r.xmax += dx;
    r.ymin += dy;
    r.ymax += dy;
}

} // namespace

// Compares with exactly zero, so scaling and mirroring do not count, but the smallest off-diagonal
// remainder does.
bool DisplaySurface::rotatesOrSkews(const MATRIX& m) { return m.getB() != 0.0 || m.getC() != 0.0; }

// Turns the bounds from setBounds into pixel sizes, origins and rectangles in the parent. With
// cacheMatrix it relies on the parent matrix that splitColorTransform has just computed, so that
// call has to come first.
void DisplaySurface::placeInParent(const MATRIX& matrix, bool cacheMatrix, const FilterScale& stageScale)
{
    const int32_t k = m_raster.factor;
    // The shift is the base-2 logarithm of the factor, 2 for a factor of 4. It works only for a
    // factor that is a power of two and not zero.
    const int32_t c = std::countr_zero(static_cast<uint32_t>(k));
    setMainSize(pixelsUp(width(contentBounds), c), pixelsUp(height(contentBounds), c));
    setFilterSize(pixelsUp(width(filterBounds), c), pixelsUp(height(filterBounds), c));
    wholeArea = { 0, m_filterWidth * k, 0, m_filterHeight * k };

    if (cacheMatrix) {
        parentMatrix.transformRect({ 0, width(contentBounds), 0, height(contentBounds) }, placementRect);
        // filterBounds are relative to the node's origin; moving them by the content's top-left
        // gives bitmap coordinates, which is what the parent matrix expects.
        SRECT relative = filterBounds;
        moveRect(relative, -contentBounds.xmin, -contentBounds.ymin);
        parentMatrix.transformRect(relative, snappedBounds);
        originX = filterOriginX = parentMatrix.tx;
        originY = filterOriginY = parentMatrix.ty;
    } else {
        // Shifting down and up again rounds to a pixel towards negative infinity: at factor 4 a
        // position of -3 becomes -4, not 0. The sum is widened to 64 bits first.
        originX = static_cast<int32_t>(((int64_t { matrix.tx } + contentBounds.xmin) >> c) << c);
        originY = static_cast<int32_t>(((int64_t { matrix.ty } + contentBounds.ymin) >> c) << c);
        filterOriginX = originX;
        filterOriginY = originY;
    }
    if (!m_filters.empty()) {
        // The filters' combined left and top margins, measured on a probe rectangle at factor 1.
        SRECT probe = { 0, 100, 0, 100 };
        for (const BitmapFilter* filter = m_filters.first; filter; filter = filter->next) {
            SRECT grown;
            filter->outputBounds(probe, probe, grown, 1, stageScale);
            probe = grown;
        }
        // A filter that turns the probe's left edge from 0 to -6 moves the filter origin 6 pixels
        // left, which is 24 units at factor 4.
        filterOriginX += probe.xmin * k;
        filterOriginY += probe.ymin * k;
    }

    // The scroll offset in whole pixels, in raster units.
    SPOINT scroll = { 0, 0 };
    MATRIX linear = cacheMatrix ? contentMatrix : matrix;
    if (m_requestedMode.bits & SurfaceMode::kScrollRect) {
        // The scroll position is an offset, so just the scaling and turning part of the matrix
        // applies to it.
        linear.tx = linear.ty = 0;
        linear.transformPoint({ m_requestedMode.scrollX, m_requestedMode.scrollY }, scroll);
        scroll.x = (scroll.x >> c) << c;
        scroll.y = (scroll.y >> c) << c;
    }
    MATRIX placed = cacheMatrix ? contentMatrix : matrix;
    // The inverse of this matrix has, as its translation, the shift in the node's own space that
    // brings the bitmap's origin, plus the scroll, to (0, 0). commitLayout applies it ahead of the
    // node's matrix.
    placed.tx = originX + scroll.x;
    placed.ty = originY + scroll.y;
    MATRIX inverse;
    MATRIX::invert(placed, inverse, m_raster.host);
    placementMatrix.setIdentity(m_raster.host);
    placementMatrix.tx = inverse.tx;
    placementMatrix.ty = inverse.ty;
    // The same shift for the scroll alone, without the bitmap origin. passGate uses it when the
    // node is drawn straight into the parent.
    scrollOnlyMatrix.setIdentity(m_raster.host);
    if (m_requestedMode.bits & SurfaceMode::kScrollRect) {
        MATRIX offset = linear;
        offset.tx = scroll.x;
        offset.ty = scroll.y;
        MATRIX::invert(offset, inverse, m_raster.host);
        scrollOnlyMatrix.tx = inverse.tx;
        scrollOnlyMatrix.ty = inverse.ty;
    }

    if (!cacheMatrix) {
        const int32_t px = originX >> c;
        const int32_t py = originY >> c;
        // Without a cached matrix the bitmap lies on the parent's pixel grid, so its parent matrix
        // is a plain translation and the rectangles are whole pixels.
        placementRect = { px * k, (px + m_mainWidth) * k, py * k, (py + m_mainHeight) * k };
        parentMatrix.tx = placementRect.xmin;
        parentMatrix.ty = placementRect.ymin;
        const int32_t fx = filterOriginX >> c;
        const int32_t fy = filterOriginY >> c;
        snappedBounds = { fx * k, (fx + m_filterWidth) * k, fy * k, (fy + m_filterHeight) * k };
    }
    visibleBounds = snappedBounds;
}

// A flattened 3-D surface that has filters counts as a plane even while it is out of view, which
// keeps passGate from disabling it.
bool DisplaySurface::drawsAsPlane() const
{
    if (!m_record3D || m_record3D->kind != ProjectedSurfaceRecord::kFlattened)
        return false;
    return !m_filters.empty() || m_record3D->inView();
}

// Replaces what placeInParent worked out, for a surface with a 3-D record; layout therefore calls
// it second. The offset is how far the ancestors already move the surface.
void DisplaySurface::placeProjected(int32_t offsetX, int32_t offsetY)
{
    ProjectedSurfaceRecord& record = *m_record3D;
    // The polygon carries the offset applied at the last placement since it was projected.
    const int32_t moveX = offsetX - record.ancestorOffsetX;
    const int32_t moveY = offsetY - record.ancestorOffsetY;
    record.ancestorOffsetX = offsetX;
    record.ancestorOffsetY = offsetY;
    // A factor below 1 is raised to 1, since a zero would give a shift of 32.
    const int32_t c = std::countr_zero(static_cast<uint32_t>(std::max(m_raster.factor, 1)));
    record.extraOffsetX = static_cast<float>(offsetX >> c);
    record.extraOffsetY = static_cast<float>(offsetY >> c);
    // The content is drawn flat: the bitmap's pixel (0, 0) at the content bounds' top-left.
    placementMatrix.setIdentity(m_raster.host);
    placementMatrix.tx = -contentBounds.xmin;
    placementMatrix.ty = -contentBounds.ymin;
    scrollOnlyMatrix.setIdentity(m_raster.host);
    parentMatrix.setIdentity(m_raster.host);
    const bool container = record.kind == ProjectedSurfaceRecord::kContainer;
    if (container) {
        // A 3-D container's bitmap lies flat in its parent target: its content bounds (with its
        // children's planes) are the main bitmap's place, its filter bounds the snapped bounds, both
        // less what the ancestors already move it by. The parent matrix takes the bitmap's raster
        // units there, and the placement matrix the node's device matrix into the bitmap.
        if (contentBounds.isEmpty())
            return;
        placementRect = contentBounds;
        snappedBounds = filterBounds;
        moveRect(placementRect, -offsetX, -offsetY);
        moveRect(snappedBounds, -offsetX, -offsetY);
        originX = placementRect.xmin;
        originY = placementRect.ymin;
        filterOriginX = snappedBounds.isEmpty() ? originX : snappedBounds.xmin;
        filterOriginY = snappedBounds.isEmpty() ? originY : snappedBounds.ymin;
        placementMatrix.tx = -originX;
        placementMatrix.ty = -originY;
        parentMatrix.tx = originX;
        parentMatrix.ty = originY;
        visibleBounds = snappedBounds;
        return;
    }
    if (record.inView()) {
        // layoutBounds stays as projected, so its copy takes the whole offset each time. The
        // outline and projectedBounds keep their earlier shift and take the difference alone: an
        // offset going from 40 to 60 moves them by a further -20.
        placementRect = snappedBounds = container ? filterBounds : record.layoutBounds;
        moveRect(placementRect, -offsetX, -offsetY);
        moveRect(snappedBounds, -offsetX, -offsetY);
        record.offsetOutline(-moveX, -moveY);
        moveRect(record.projectedBounds, -moveX, -moveY);
    } else if (!contentBounds.isEmpty()) {
        // Out of view but with content: the bitmap is placed flat at its content bounds.
        placementRect = snappedBounds = container ? filterBounds : contentBounds;
        moveRect(placementRect, -offsetX, -offsetY);
        moveRect(snappedBounds, -offsetX, -offsetY);
    } else {
        // With no content, the rectangles and origins from placeInParent stay in force.
        return;
    }
    originX = placementRect.isEmpty() ? 0 : placementRect.xmin;
    originY = placementRect.isEmpty() ? 0 : placementRect.ymin;
    filterOriginX = snappedBounds.isEmpty() ? 0 : snappedBounds.xmin;
    filterOriginY = snappedBounds.isEmpty() ? 0 : snappedBounds.ymin;
    visibleBounds = snappedBounds;
}

// Moves an already placed surface by raster units without a new layout. The matrices keep their
// values; the origins and rectangles alone follow.
void DisplaySurface::shiftOrigin(int32_t dx, int32_t dy)
{
    originX += dx;
    originY += dy;
    filterOriginX += dx;
    filterOriginY += dy;
    moveRect(placementRect, dx, dy);
    moveRect(snappedBounds, dx, dy);
    moveRect(visibleBounds, dx, dy);
}

namespace {

bool sameColorTransform(const ColorTransform& a, const ColorTransform& b)
{
    return a.alphaMultiplier == b.alphaMultiplier && a.alphaOffset == b.alphaOffset
        && a.redMultiplier == b.redMultiplier && a.redOffset == b.redOffset && a.greenMultiplier == b.greenMultiplier
        && a.greenOffset == b.greenOffset && a.blueMultiplier == b.blueMultiplier && a.blueOffset == b.blueOffset;
}

bool sameMatrix(const MATRIX& a, const MATRIX& b)
{
    MATRIX second = b;
    return MATRIX::nearlyEqual(a, second, 0);
}

bool sameRect(const SRECT& a, const SRECT& b) { return SRECT::nearlyEqual(a, b, 0); }

// The scroll position of a mode in whole pixels under the linear part of `matrix`.
SPOINT scrollPixels(const MATRIX& matrix, const SurfaceMode& mode, int32_t shift)
{
    // Whole pixels are what counts as a scroll: with shift 2, offsets 5 and 7 both give 1, so
    // moving between them shifts nothing.
    MATRIX linear = matrix;
    linear.tx = linear.ty = 0;
    SPOINT offset;
    linear.transformPoint({ mode.scrollX, mode.scrollY }, offset);
    return { offset.x >> shift, offset.y >> shift };
}

} // namespace

// Replaces the dirty list with one rectangle over the whole filter-sized area that placeInParent
// set. It writes the list directly, so it also works while tracking is off or suspended, when
// InvalidateRect does nothing. An empty area leaves nothing dirty.
void DisplaySurface::invalidateWholeArea()
{
    m_dirtyCount = 0;
    m_dirtyUnion = SRECT::empty();
    if (wholeArea.isEmpty())
        return;
    m_dirtyRects[0] = wholeArea;
    m_dirtyAreas[0] = DirtyRectArea(wholeArea);
    m_dirtyUnion = wholeArea;
    m_dirtyCount = 1;
}

// Places the surface for this frame and decides what must be drawn again. It returns true when the
// node's content has to be drawn, whether into the bitmap or, for a disabled surface, directly. On
// return, matrix is the one to draw that content with.
bool DisplaySurface::layout(
    DisplaySurface* target, const SurfaceLayoutNode& node, MATRIX& matrix, const ColorTransform& color, bool visible)
{
    const int32_t k = m_raster.factor;
    // The first layout adopts the target at once, so the later comparison with m_parentLink sees
    // no change of parent.
    if (!m_parentLink && target) {
        target->addRef();
        m_parentLink = target;
    }
    // Taken before placeInParent overwrites them; the area the surface used to cover has to be
    // marked in the old parent.
    const SRECT oldPlacement = placementRect;
    const SRECT oldSnapped = snappedBounds;
    const SRECT oldVisible = visibleBounds;
    const bool skewed = rotatesOrSkews(matrix);
    const bool backgroundNow = m_requestedMode.bits & SurfaceMode::kOpaqueBackground;
    const bool backgroundBefore = m_currentMode.bits & SurfaceMode::kOpaqueBackground;
    m_layoutShiftX = m_layoutShiftY = 0;

    // The order is fixed: placement needs the parent matrix from the split, the 3-D placement
    // overrides the flat one, and the gate needs the sizes both leave.
    splitColorTransform(matrix, color, node.cacheMatrix, node.usedAsMask);
    placeInParent(matrix, node.cacheMatrix, node.stageScale);
    if (m_record3D)
        placeProjected(node.ancestorOffsetX, node.ancestorOffsetY);

    // The gate: a surface that may not be used this frame draws its node directly.
    bool newlyEnabled = false;
    const bool released = passGate(target, node, skewed, oldVisible, newlyEnabled);

    visibleBounds = snappedBounds;
    if (node.visibleArea && !visibleBounds.isEmpty())
        intersectRect(visibleBounds, *node.visibleArea, visibleBounds);

    // Change detection.
    const bool composited = m_flags & kCompositedLastFrame;
    bool redraw = false;
    if (m_enabled || backgroundNow) {
        if (node.cacheMatrix) {
            // A changed parent matrix, fade or visibility just needs compositing again, so the old
            // and new areas are marked in the targets and the bitmap's pixels stay.
            if (composited != visible || !sameMatrix(parentMatrix, previousParentMatrix)
                || !sameColorTransform(parentColorTransform, previousParentColorTransform)) {
                if (composited)
                    invalidateIn(m_parentLink, oldVisible);
                if (visible)
                    invalidateIn(target, visibleBounds);
            }
            // These are baked into the pixels, so a difference means the bitmap no longer shows
            // the right content.
            redraw = !sameMatrix(contentMatrix, previousContentMatrix)
                || !sameColorTransform(contentColorTransform, previousContentColorTransform)
                || !sameRect(contentBounds, previousContentBounds);
        } else if (sameRect(snappedBounds, oldSnapped)
            && sameColorTransform(parentColorTransform, previousParentColorTransform)) {
            if (backgroundNow && !sameMatrix(contentMatrix, previousContentMatrix)) {
                invalidateIn(m_parentLink, oldVisible);
                invalidateIn(target, visibleBounds);
            }
        } else {
            invalidateIn(m_parentLink, oldVisible);
            invalidateIn(target, visibleBounds);
            const bool sameSize = (m_record3D && m_record3D->inView())
                || (!oldPlacement.isEmpty() && width(oldPlacement) == width(placementRect)
                    && height(oldPlacement) == height(placementRect));
            // The bitmap was filled for another pixel size and cannot be reused by moving it.
            if (!sameSize) {
                redraw = true;
            } else if (node.contentChanged && m_record3D) {
                redraw = true;
            } else if (node.contentChanged) {
                // A changed node that only moved within two pixels keeps its pixels.
                const int64_t dx = int64_t { oldPlacement.xmin } - placementRect.xmin
                    + (int64_t { matrix.tx } - previousContentMatrix.tx);
                const int64_t dy = int64_t { oldPlacement.ymin } - placementRect.ymin
                    + (int64_t { matrix.ty } - previousContentMatrix.ty);
                const bool xAgrees = matrix.tx != previousContentMatrix.tx || oldPlacement.xmin == placementRect.xmin;
                const bool yAgrees = matrix.ty != previousContentMatrix.ty || oldPlacement.ymin == placementRect.ymin;
                redraw = !(xAgrees && yAgrees && std::abs(dx) <= 2 * k && std::abs(dy) <= 2 * k);
            }
        }
        if (m_record3D) {
            // The plane's polygon moves with every 3-D change: where it was and where it is are
            // drawn again.
            invalidateIn(m_parentLink, oldVisible);
            invalidateIn(target, visibleBounds);
            if (node.contentChanged)
                redraw = true;
        }
        // The content colour transform is part of the pixels, so unlike a fade in the parent part
        // it cannot change without a redraw.
        if (!sameColorTransform(contentColorTransform, previousContentColorTransform))
            redraw = true;
        // True when filters have appeared or gone since the last layout, as kHadFilters records
        // the state commitLayout saw.
        if (m_filters.empty() != !(m_flags & kHadFilters) && !previousContentColorTransform.isIdentity())
            redraw = true;
        if (!node.cacheMatrix && !sameMatrix(contentMatrix, previousContentMatrix))
            redraw = true;
    } else {
        redraw = newlyEnabled;
    }
    // A surface laid out for the first time has no pixels yet, nor one enabled again after its node
    // was drawn directly (its bitmaps went when it was disabled).
    if ((!m_laidOut || newlyEnabled) && m_enabled)
        redraw = true;

    // A one-time request, cleared as soon as it is honoured.
    if (m_flags & kForceRedraw) {
        m_flags &= ~kForceRedraw;
        redraw = true;
    }
    if (node.nodeRedraw)
        redraw = true;
    // A 3-D surface moved to another target is drawn again there.
    if (m_record3D && m_parentLink != target)
        redraw = true;
    // The scroll position is left out of this comparison on purpose of the step below, which
    // handles it by shifting pixels.
    const SurfaceMode& requested = m_requestedMode;
    if (requested.bits != m_currentMode.bits || requested.red != m_currentMode.red
        || requested.green != m_currentMode.green || requested.blue != m_currentMode.blue)
        redraw = true;
    if (m_record3D && redraw)
        m_record3D->pendingDraw = true;

    // Scrolling: the pixels move and only the exposed strip is drawn again.
    bool scrollRedraw = false;
    // Shifting makes sense only while the old pixels exist and are still right, hence not after a
    // release or when a redraw is already due.
    if ((requested.bits & SurfaceMode::kScrollRect) && m_enabled && !redraw && !released)
        scrollRedraw = scrollPixelsOnLayout(matrix, node, redraw);

    bool fullRedraw = false;
    if ((released || redraw) && (m_enabled || backgroundNow || backgroundBefore)) {
        fullRedraw = true;
        invalidateWholeArea();
        if (composited)
            invalidateIn(m_parentLink, oldVisible);
    }

    // The composited state.
    if (visible) {
        // The parent must composite again if anything inside the surface changed, or if its place,
        // visibility or fade did.
        if (fullRedraw || m_dirtyCount || !sameRect(visibleBounds, oldVisible) || !composited
            || !sameColorTransform(parentColorTransform, previousParentColorTransform))
            invalidateIn(target, visibleBounds);
        m_flags |= kCompositedLastFrame;
    } else {
        if (composited)
            invalidateIn(m_parentLink, oldVisible);
        m_flags &= ~kCompositedLastFrame;
    }

    // Comes after the comparisons, because it overwrites the saved state they read and changes
    // matrix.
    commitLayout(target, node, matrix, skewed);
    if (fullRedraw || scrollRedraw)
        m_phaseLocked = false;
    return !m_enabled || released || fullRedraw || scrollRedraw;
}

// The gate of layout: a surface that may not be used this frame (its size refused, drawing suspended,
// a projected plane out of view) is disabled and its node drawn directly; true when bitmaps were
// released, and newlyEnabled when the surface is enabled again.
bool DisplaySurface::passGate(
    DisplaySurface* target, const SurfaceLayoutNode& node, bool skewed, const SRECT& oldVisible, bool& newlyEnabled)
{
    bool released = false;
    // A 3-D node whose content is one projected plane is not used while nothing of it is in view (and
    // it has no filters); a 3-D container is, its bitmap lying flat.
    const bool planeOutOfView = m_record3D && m_record3D->kind != ProjectedSurfaceRecord::kContainer && !drawsAsPlane();
    // The size test stands first so that its warning flag is brought up to date whatever the other
    // two conditions say.
    if (checkSizeRejected(m_record3D != nullptr) || node.drawingSuspended || planeOutOfView) {
        // Has to be read before reset frees the bitmaps.
        released = m_pixelBuffer || m_filterBitmap;
        reset(false);
        m_flags &= ~(kMainHeldForFill | kFilterHeldForFill);
        // The partial reset leaves m_enabled alone, so it still tells whether the surface was in
        // use and its old area needs repainting.
        if (m_enabled)
            invalidateIn(m_parentLink, oldVisible);
        m_enabled = false;
        // A directly drawn node has no bitmap origin to subtract; the scroll shift is all that
        // remains.
        placementMatrix = scrollOnlyMatrix;
    } else {
        released = releaseStaleBitmaps(target, skewed);
        m_flags &= ~kSizeWarningSent;
        newlyEnabled = !m_enabled;
        m_enabled = true;
    }
    return released;
}

// The scroll of layout: where the scroll position changed, the pixels move with it (the dirty
// rectangles too) and the exposed strips are drawn again, or the whole surface where its content
// turned; answers whether the scroll counts as a full redraw.
bool DisplaySurface::scrollPixelsOnLayout(const MATRIX& matrix, const SurfaceLayoutNode& node, bool& redraw)
{
    const int32_t k = m_raster.factor;
    const int32_t c = std::countr_zero(static_cast<uint32_t>(k));
    const SurfaceMode& requested = m_requestedMode;
    bool scrollRedraw = false;
    // Both positions go through the current matrix, so the difference reflects the scroll alone
    // and not a change of scale.
    const SPOINT before = scrollPixels(matrix, m_currentMode, c);
    const SPOINT after = scrollPixels(matrix, requested, c);
    if (before.x != after.x || before.y != after.y) {
        if (rotatesOrSkews(previousContentMatrix)) {
            redraw = true;
        } else {
            // Scrolling on from 0 to 10 pixels gives dx = -10: the pixels move left. In a bitmap
            // 100 pixels wide at factor 4, the strip 360..400 on the right is exposed and marked.
            const int32_t dx = before.x - after.x;
            const int32_t dy = before.y - after.y;
            // Added up, not assigned, so that several layouts can pass before the pixels are
            // really moved.
            pendingScrollX += dx;
            pendingScrollY += dy;
            // Rectangles already waiting describe pixels that are about to move, so they have to
            // move along. Their areas do not change.
            for (int32_t i = 0; i < m_dirtyCount; ++i)
                moveRect(m_dirtyRects[i], dx * k, dy * k);
            moveRect(m_dirtyUnion, dx * k, dy * k);
            m_layoutShiftX = dx * k;
            m_layoutShiftY = dy * k;
            const int32_t mainW = m_mainWidth * k;
            const int32_t mainH = m_mainHeight * k;
            if (dx > 0)
                InvalidateRect(*this, { 0, dx * k, 0, mainH }, 0);
            else if (dx < 0)
                InvalidateRect(*this, { mainW + dx * k, mainW, 0, mainH }, 0);
            if (dy > 0)
                InvalidateRect(*this, { 0, mainW, 0, dy * k }, 0);
            else if (dy < 0)
                InvalidateRect(*this, { 0, mainW, mainH + dy * k, mainH }, 0);
            // A node that is not a sprite without drawing of its own has its whole surface marked,
            // which covers the strips as well.
            if (!node.spriteWithoutDrawing) {
                InvalidateRect(*this, { 0, mainW, 0, mainH }, 0);
                scrollRedraw = node.scrollRepaintIsFullRedraw;
            }
        }
    }
    return scrollRedraw;
}

// The commit of layout: the format for the target, the matrices, colour transforms and bounds
// kept for the next layout's comparisons, the parent target and the mode; matrix becomes the
// matrix for drawing the node's content into the surface.
void DisplaySurface::commitLayout(DisplaySurface* target, const SurfaceLayoutNode& node, MATRIX& matrix, bool skewed)
{
    updateFormat(target, skewed);
    previousContentMatrix = contentMatrix;
    previousContentColorTransform = contentColorTransform;
    previousParentMatrix = parentMatrix;
    previousParentColorTransform = parentColorTransform;
    previousContentBounds = contentBounds;
    setFlag(kHadFilters, !m_filters.empty());
    if (target != m_parentLink) {
        // The new target is retained before the old one is released, so a target that lives only
        // through the old one is not destroyed in between.
        if (target)
            target->addRef();
        if (m_parentLink)
            m_parentLink->release();
        m_parentLink = target;
    }
    commitMode();
    m_laidOut = true;
    // The pixels are drawn under contentMatrix here, whose translation already puts the content at
    // (0, 0).
    if (node.cacheMatrix || m_record3D) {
        matrix = contentMatrix;
    } else {
        // With the node at tx 100, scale 1 and the bitmap's origin at 80, placementMatrix holds
        // -80 and the result has tx 20, the node's position inside the bitmap.
        MATRIX first = placementMatrix;
        MATRIX second = matrix;
        MATRIX::concat(first, second, matrix);
    }
}

// Multiplies this bitmap by the alpha of the mask's, within the given rectangles, which are in
// pixels of this bitmap. Parts the mask does not reach are cleared. A mask with filters supplies
// its filtered bitmap.
void DisplaySurface::applyAlphaMask(const DisplaySurface& mask, bool maskIsAncestor, const SRECT* rects, int32_t count)
{
    PixelBuffer* main = m_pixelBuffer;
    PixelBuffer* source = mask.m_filters.empty() ? mask.m_pixelBuffer : mask.m_filterBitmap;
    if (!main || main->bytesPerPixel() != 4 || count <= 0)
        return;
    const SRECT maskRect = alphaMaskRect(mask, maskIsAncestor);
    const SRECT area = { 0, std::min(m_mainWidth, main->width()), 0, std::min(m_mainHeight, main->height()) };
    // The mask is locked once for all rectangles. alphaMaskRect is empty for a missing bitmap, so
    // the test in front also keeps a null source from being used.
    const bool sourceLocked = !maskRect.isEmpty() && source->lockPixels(nullptr, 0);
    for (int32_t i = 0; i < count; ++i) {
        SRECT rect;
        intersectRect(rects[i], area, rect);
        if (rect.isEmpty() || rect.xmin >= rect.xmax || rect.ymin >= rect.ymax || !main->lockPixels(&rect, 0))
            continue;
        SRECT overlap = SRECT::empty();
        if (sourceLocked)
            intersectRect(rect, maskRect, overlap);
        // With no overlap, or when the mask could not be locked, the rectangle is cleared: missing
        // mask alpha counts as zero.
        if (overlap.isEmpty() || overlap.xmin >= overlap.xmax || overlap.ymin >= overlap.ymax) {
            main->clearRect(&rect);
            main->unlockPixels(0);
            continue;
        }
        // Rows and columns of the mask are counted from maskRect's corner: with its left edge at
        // 10, column 15 here reads column 5 there.
        for (int32_t y = overlap.ymin; y < overlap.ymax; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(main->row(y)) + overlap.xmin;
            const auto* alpha
                = reinterpret_cast<const uint32_t*>(source->row(y - maskRect.ymin)) + (overlap.xmin - maskRect.xmin);
            multiplyRowByMaskAlpha(row, alpha, overlap.xmax - overlap.xmin);
        }
        // The bands of the rectangle outside the mask: above, below, left and right of the overlap.
        const SRECT bands[4] = { { rect.xmin, rect.xmax, rect.ymin, overlap.ymin },
            { rect.xmin, rect.xmax, overlap.ymax, rect.ymax }, { rect.xmin, overlap.xmin, overlap.ymin, overlap.ymax },
            { overlap.xmax, rect.xmax, overlap.ymin, overlap.ymax } };
        // For a rectangle 0..100 both ways and an overlap of 20..60 by 30..80, the bands are rows
        // 0..30 and 80..100 in full width, then columns 0..20 and 60..100 beside the overlap. They
        // do not overlap each other, and a side where the mask reaches the edge gives an empty
        // band.
        for (const SRECT& band : bands) {
            if (band.xmin < band.xmax && band.ymin < band.ymax)
                main->clearRect(&band);
        }
        main->unlockPixels(0);
    }
    if (sourceLocked)
        source->unlockPixels(0);
}

// The part of this bitmap covered by the mask, in this bitmap's pixels; empty when the mask has no
// four-byte bitmap to read.
SRECT DisplaySurface::alphaMaskRect(const DisplaySurface& mask, bool maskIsAncestor) const
{
    const PixelBuffer* source = mask.m_filters.empty() ? mask.m_pixelBuffer : mask.m_filterBitmap;
    if (!source || source->bytesPerPixel() != 4 || mask.m_filterWidth <= 0 || mask.m_filterHeight <= 0)
        return SRECT::empty();
    const int32_t k = std::max(m_raster.factor, 1);
    const int32_t maskFactor = std::max(mask.m_raster.factor, 1);
    // The mask's bitmap in this bitmap's pixels.
    const int32_t left = (maskIsAncestor ? 0 : originX / k);
    const int32_t top = (maskIsAncestor ? 0 : originY / k);
    // With this origin at 40 and the mask's filter origin at 100, both at factor 4, the mask
    // starts at 25 - 10 = 15. For an ancestor mask this bitmap's own origin is not subtracted.
    const int32_t x = mask.filterOriginX / maskFactor - left;
    const int32_t y = mask.filterOriginY / maskFactor - top;
    // A bitmap can be larger than the filter size in use, so the smaller of the two limits the
    // mask.
    return { x, x + std::min(mask.m_filterWidth, source->width()), y,
        y + std::min(mask.m_filterHeight, source->height()) };
}

// Tests a point against the surface and, on the way, rewrites point and matrix into the bitmap's
// space, so a caller can go on testing the content with them. The box includes its left and top
// edges and leaves out the right and bottom ones.
bool DisplaySurface::hitTestPoint(MATRIX& matrix, SPOINT& point, bool cacheMatrix, bool skipRectTest) const
{
    if (!skipRectTest
        && (placementRect.isEmpty() || point.x < placementRect.xmin || point.x >= placementRect.xmax
            || point.y < placementRect.ymin || point.y >= placementRect.ymax))
        return false;
    const MATRIX given = matrix;
    if (cacheMatrix) {
        // The point goes back to the node's own space through the inverse of the given matrix and
        // forward through contentMatrix, under which the pixels were drawn.
        MATRIX inverse;
        MATRIX::invert(given, inverse, m_raster.host);
        MATRIX content = contentMatrix;
        MATRIX toContent;
        MATRIX::concat(inverse, content, toContent);
        SPOINT moved;
        toContent.transformPoint(point, moved);
        point = moved;
        matrix = contentMatrix;
    } else {
        MATRIX first = placementMatrix;
        MATRIX second = given;
        MATRIX::concat(first, second, matrix);
        // A disabled surface has a placement matrix without the bitmap origin, so its point stays
        // in parent coordinates.
        if (m_enabled) {
            point.x -= originX;
            point.y -= originY;
        }
    }
    // Without a scroll rectangle there is nothing left to clip, and an enabled surface that is
    // rotated or skewed is accepted without the clip test.
    if (!(m_requestedMode.bits & SurfaceMode::kScrollRect) || (m_enabled && rotatesOrSkews(given)))
        return true;
    // The scroll clip, tested by even-odd crossings (edges with ymin <= y < ymax, crossings at or
    // right of x): an enabled surface's bitmap holds exactly the scroll rectangle, a disabled one
    // clips to the scroll rectangle under the node's matrix.
    SPOINT corners[4];
    if (m_enabled) {
        const SRECT area = { 0, m_mainWidth * m_raster.factor, 0, m_mainHeight * m_raster.factor };
        for (int i = 0; i < 4; ++i)
            corners[i] = area.getPoint(i);
    } else {
        if (contentScrollRect.isEmpty())
            return false;
        for (int i = 0; i < 4; ++i)
            given.transformPoint(contentScrollRect.getPoint(i), corners[i]);
    }
    int crossings = 0;
    for (int i = 0; i < 4; ++i) {
        SPOINT a = corners[i];
        SPOINT b = corners[(i + 1) % 4];
        if (a.y == b.y)
            continue;
        if (a.y > b.y)
            std::swap(a, b);
        // Leaving out each edge's lower end makes a corner shared by two edges count once.
        if (point.y < a.y || point.y >= b.y)
            continue;
        const double x = a.x + (double(point.y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
        if (x >= point.x)
            ++crossings;
    }
    // For a square 0..400, the point (100, 50) has one crossing, the right edge, and is inside;
    // (500, 50) has none and is outside.
    return crossings & 1;
}

// Decides whether the bitmap can be copied into the target as it is. Any active clip chain rules
// it out, and a texture target accepts any main bitmap.
bool DisplaySurface::canBlitDirect(const CompositeTarget& target, const MATRIX& matrix, const ColorTransform& color,
    bool blendState, bool clipChainActive, bool cacheMatrix) const
{
    if (clipChainActive)
        return false;
    if (m_pixelBuffer && target.textureBuffer)
        return true;
    const bool background = m_requestedMode.bits & SurfaceMode::kOpaqueBackground;
    if (target.format == kFormat555 && !background)
        return false;
    // A plain copy can apply neither blending, colour change nor a matrix other than the one the
    // pixels were drawn with.
    if (blendState || !sameMatrix(contentMatrix, matrix) || !color.isIdentity())
        return false;
    const int32_t k = m_raster.factor;
    // The area in the parent must match the filter size pixel for pixel, as a copy does not scale.
    if (!cacheMatrix
        && (int64_t { k } * m_filterWidth != width(snappedBounds)
            || int64_t { k } * m_filterHeight != height(snappedBounds)))
        return false;
    return background || target.format < 0 || !target.refusesCopies;
}

// Passes the surface's dirty rectangles on to the parent. Each is grown through the whole filter
// chain, because a changed pixel alters every output pixel a filter spreads it to, then mapped by
// the parent matrix and cut to the visible bounds.
void DisplaySurface::propagateDirtyRects(DisplaySurface& parent, const FilterScale& stageScale)
{
    optimizeDirtyRects();
    SRECT source = contentBounds;
    // Dirty rectangles count from the bitmap's corner, so the content box given to the filters is
    // moved there too.
    moveRect(source, -contentBounds.xmin, -contentBounds.ymin);
    const int32_t factor = parent.raster().factor;
    for (int32_t i = 0; i < m_dirtyCount; ++i) {
        SRECT rect = m_dirtyRects[i];
        for (const BitmapFilter* filter = m_filters.first; filter; filter = filter->next) {
            SRECT grown;
            filter->outputBounds(source, rect, grown, factor, stageScale);
            rect = grown;
        }
        SRECT placed;
        parentMatrix.transformRect(rect, placed);
        intersectRect(placed, visibleBounds, placed);
        InvalidateRect(parent, placed, 0);
    }
}

void DisplaySurface::optimizeDirtyRects() { OptimizeDirtyRects(m_dirtyCount, m_dirtyRects, m_dirtyAreas); }

// Repeated calls return the same record. It points back to this surface, so the surface must stay
// at its address while the record exists.
ProjectedSurfaceRecord& DisplaySurface::create3DRecord()
{
    if (!m_record3D) {
        m_record3D = std::make_unique<ProjectedSurfaceRecord>();
        m_record3D->surface = this;
    }
    return *m_record3D;
}

// Changes the requested and the current mode together, so that layout sees no mode difference and
// does not redraw for this alone.
void DisplaySurface::set3DMode(bool on)
{
    for (SurfaceMode* mode : { &m_requestedMode, &m_currentMode })
        mode->bits = on ? mode->bits | SurfaceMode::k3D : mode->bits & ~SurfaceMode::k3D;
}

} // namespace tapestry
