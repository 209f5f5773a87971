/*
 * Works out where a video plane's picture lands and which part of the frame it shows, and keeps a
 * ring of decode surfaces. Setters such as setZoomAndPan only store values; updatePlacement runs
 * computePlacement on them and calls applyPlacement when the outcome differs from the last one
 * applied. setPlacement takes finished rectangles instead. In the ring, acquireSurface marks a
 * slot in use, presentSurface makes a surface current and places the plane again if the frame size
 * changed, and releaseSurface frees the slot for reuse.
 */
#include "runtime/stage/VideoPlane.h"

#include "runtime/media/ColourMatrix.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

bool sameRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// a x b / c in 64 bits, truncating.
int32_t scaled(int32_t a, int32_t b, int32_t c) { return int32_t(int64_t(a) * int64_t(b) / int64_t(c)); }

// The source scale of a zoom: none below 1, at most 8.
float zoomScale(float zoom)
{
    if (zoom < 1.0f)
        return 1.0f;
    if (zoom > 8.0f)
        return 0.125f;
    // A zoom of 2 gives 0.5: half the source's extent fills the same destination.
    return 1.0f / zoom;
}

} // namespace

VideoPlane::VideoPlane(View* view)
    : m_view(view)
{
}

bool VideoPlane::getColorSpace(int32_t& code, bool& fullRange) const
{
    code = m_colorSpace;
    // The range is not stored on its own but read back from the black level, so setColorConversion
    // changes it too.
    fullRange = m_blackLevel == 0.0f;
    return true;
}

bool VideoPlane::setColorSpace(int32_t code, bool fullRange)
{
    m_colorSpace = code;
    m_blackLevel = fullRange ? 0.0f : 16.0f;
    buildColourMatrix(code, fullRange, m_colorMatrix.data());
    return true;
}

bool VideoPlane::setVideoSize(int32_t width, int32_t height)
{
    m_videoWidth = width;
    m_videoHeight = height;
    return true;
}

bool VideoPlane::colorSpaceAt(int32_t& code, int32_t index) const
{
    // Even indices give 0 to 3, odd ones the same number plus 16: index 5 gives 18.
    static constexpr int32_t kCodes[8] = { 0, 16, 1, 17, 2, 18, 3, 19 };
    if (index < 0 || index >= 8)
        return false;
    code = kCodes[index];
    return true;
}

void VideoPlane::setColorConversion(const float* matrix, float blackLevel, int32_t code)
{
    if (matrix)
        std::memcpy(m_colorMatrix.data(), matrix, sizeof(float) * 9);
    else
        m_colorMatrix.fill(0.0f);
    m_blackLevel = blackLevel;
    // Codes 16 to 19 fold onto 0 to 3 (18 becomes 2) and unlisted codes become 255, whereas
    // setColorSpace stores its code unchanged.
    m_colorSpace = (code >= 0 && code <= 3) || (code >= 16 && code <= 19) ? (code & 3) : 255;
}

void VideoPlane::setZoomAndPan(double zoomX, double zoomY, double panX, double panY)
{
    // Stored as given; computePlacement limits both, and nothing moves until the next
    // updatePlacement.
    m_zoom[0] = float(zoomX);
    m_zoom[1] = float(zoomY);
    m_pan[0] = float(panX);
    m_pan[1] = float(panY);
}

bool VideoPlane::fitStageInView(const SRECT& v, SRECT& r) const
{
    r = { 0, 0, 0, 0 };
    if (!m_view || !m_view->client())
        return false;
    const SRECT& stage = m_view->stageFrameRect();
    if (stage.isEmpty() || !m_view->client()->isStageScaled())
        return false;
    const int32_t vw = v.xmax - v.xmin;
    const int32_t vh = v.ymax - v.ymin;
    const double sw = stage.xmax - stage.xmin;
    const double sh = stage.ymax - stage.ymin;
    if (sw <= 0 || sh <= 0)
        return false;
    // The smaller ratio decides which side fills the view; the other is centred. A 400 x 300 stage
    // in an 800 x 800 view has ratios 2 and 2.67, so it takes the full width, height 600, and runs
    // from y = 100 to 700.
    if (vw / sw < vh / sh) {
        r.xmax = vw;
        const int32_t h = int32_t(std::rint(float(vw / sw * sh)));
        r.ymin = (vh - h) / 2;
        r.ymax = r.ymin + h;
    } else {
        const int32_t w = int32_t(std::rint(float(sw * (vh / sh))));
        r.xmin = (vw - w) / 2;
        r.xmax = r.xmin + w;
        r.ymax = vh;
    }
    return true;
}

bool VideoPlane::computePlacement(SRECT& dest, SRECT& source, int32_t mode)
{
    const uint32_t flags = placementFlags();
    // Both outputs are set before the first early return, so updatePlacement has defined
    // rectangles to compare and store even for a hidden plane.
    dest = m_stageRect;
    source = m_sourceRect;
    if (m_zOrder == -1 || !m_view || !m_view->client())
        return false;
    ViewClient* client = m_view->client();
    int32_t offset[2] = { 0, 0 };
    client->getViewOffset(offset);
    SRECT viewRect { 0, 0, 0, 0 };
    client->getClientSize(viewRect);
    const bool scaledStage = client->isStageScaled();
    // Without bit 0x01, a scaled stage's view is moved to the origin and its corner taken off the
    // offset: a view from 20 to 820 with offset 20 becomes 0 to 800 with offset 0.
    if (!(flags & 0x01)) {
        if (scaledStage) {
            offset[0] -= viewRect.xmin;
            offset[1] -= viewRect.ymin;
            if (!viewRect.isEmpty()) {
                // The far edges must be reduced before the near ones are zeroed, or the size would
                // be lost.
                viewRect.xmax -= viewRect.xmin;
                viewRect.ymax -= viewRect.ymin;
                viewRect.xmin = 0;
                viewRect.ymin = 0;
            }
        } else {
            client->getClientSize(viewRect);
            offset[0] = offset[1] = 0;
        }
    }
    m_viewRect = viewRect;

    const SRECT& stage = m_view->stageFrameRect();
    const DisplayList* list = m_view->displayList();
    // Stage coordinates are mapped to the fitted stage here only if the display list has no GPU
    // interface.
    if (!stage.isEmpty() && scaledStage && !(list && list->getGPUInterface())) {
        SRECT fit;
        fitStageInView(viewRect, fit);
        const int32_t sw = stage.xmax - stage.xmin;
        const int32_t sh = stage.ymax - stage.ymin;
        const int32_t fw = fit.xmax - fit.xmin;
        const int32_t fh = fit.ymax - fit.ymin;
        if (sw > 0 && sh > 0) {
            if (!(flags & 0x10)) {
                // With a 300 high stage fitted from y = 100 to 700, stage y = 30 becomes 30 * 600
                // / 300 + 100 = 160. Bit 0x10 leaves the corner unmapped.
                dest.xmin = scaled(dest.xmin, fw, sw) + fit.xmin;
                dest.ymin = scaled(dest.ymin, fh, sh) + fit.ymin;
            }
            if (mode == 1) {
                if (!(flags & 0x10)) {
                    dest.xmax = scaled(dest.xmax, fw, sw) + fit.xmin;
                    dest.ymax = scaled(dest.ymax, fh, sh) + fit.ymin;
                }
            } else {
                // Modes other than 1 give the destination the stage's own size, unscaled, from its
                // corner.
                dest.xmax = dest.xmin + sw;
                dest.ymax = dest.ymin + sh;
            }
        }
    }

    // The part of the frame shown: the visible picture inside the borders, zoomed about its centre
    // and panned within what the zoom leaves.
    const float w = float(m_frameWidth);
    const float h = float(m_frameHeight);
    const BorderRect& b = m_borders;
    const float left = float(b.left);
    const float right = w - float(b.right);
    const float top = float(b.top);
    const float bottom = h - float(b.bottom);
    const float cx = (left + right) / 2.0f;
    const float cy = (top + bottom) / 2.0f;
    const float hw = (right - left) / 2.0f;
    const float hh = (bottom - top) / 2.0f;
    const float zx = zoomScale(m_zoom[0]);
    const float zy = zoomScale(m_zoom[1]);
    // At a pan of 1 or -1 the zoomed part touches a border, so the limit keeps it inside the
    // visible picture.
    const float px = std::clamp(m_pan[0], -1.0f, 1.0f);
    const float py = std::clamp(m_pan[1], -1.0f, 1.0f);
    // For a 640 wide frame without borders at zoom 2, the centre and half width are 320: pan 0
    // shows 160 to 480, pan 1 shows 320 to 640.
    const int32_t x0 = int32_t(cx + (left - cx) * zx + hw * (1.0f - zx) * px);
    const int32_t x1 = int32_t(cx + (right - cx) * zx + hw * (1.0f - zx) * px);
    const int32_t y0 = int32_t(cy + (top - cy) * zy + hh * (1.0f - zy) * py);
    const int32_t y1 = int32_t(cy + (bottom - cy) * zy + hh * (1.0f - zy) * py);
    // The rectangle lists both x edges first, then both y edges.
    source = { x0, x1, y0, y1 };
    // A frame size still at zero, or borders that use up the picture, hides the plane.
    if (x1 <= x0 || y1 <= y0)
        return false;
    if (dest.xmax <= viewRect.xmin || dest.ymax < 1 || dest.xmin > viewRect.xmax || dest.ymin > viewRect.ymax)
        return false;

    // Bit 0x02 cuts the destination to the view and the source in proportion. The extents are
    // taken first, so both edges use the uncut ratio.
    if (flags & 0x02) {
        const int32_t dw = dest.xmax - dest.xmin;
        const int32_t dh = dest.ymax - dest.ymin;
        const int32_t sw = x1 - x0;
        const int32_t sh = y1 - y0;
        if (dw > 0) {
            if (viewRect.xmin > dest.xmin) {
                // A destination from -100 to 300 showing source 0 to 640 loses 100 * 640 / 400 =
                // 160 source pixels on the left.
                source.xmin = x0 + scaled(viewRect.xmin - dest.xmin, sw, dw);
                dest.xmin = 0;
            }
            if (viewRect.xmax <= dest.xmax) {
                // The difference is zero or negative here, so the source's far edge moves inwards.
                source.xmax = x1 + scaled(viewRect.xmax - dest.xmax, sw, dw);
                dest.xmax = viewRect.xmax;
            }
        }
        if (dh > 0) {
            if (viewRect.ymin > dest.ymin) {
                source.ymin = y0 + scaled(viewRect.ymin - dest.ymin, sh, dh);
                dest.ymin = 0;
            }
            if (viewRect.ymax <= dest.ymax) {
                source.ymax = y1 + scaled(viewRect.ymax - dest.ymax, sh, dh);
                dest.ymax = viewRect.ymax;
            }
        }
    }
    // Bit 0x04 measures y from the view's bottom: in a view ending at 600, 100 to 300 becomes 300
    // to 500. The local keeps the new ymin while ymax is overwritten.
    if (flags & 0x04) {
        const int32_t ymin = viewRect.ymax - dest.ymax;
        dest.ymax = viewRect.ymax - dest.ymin;
        dest.ymin = ymin;
    }
    // The offset comes last because the cut and the flip work in view coordinates.
    if (!dest.isEmpty()) {
        dest.xmin += offset[0];
        dest.xmax += offset[0];
        dest.ymin += offset[1];
        dest.ymax += offset[1];
    }
    return true;
}

void VideoPlane::updatePlacement(bool force, int32_t mode)
{
    SRECT dest;
    SRECT source;
    const bool visible = computePlacement(dest, source, mode);
    if (!force && sameRect(dest, m_destRect) && sameRect(source, m_sourceRect) && visible == m_visible
        && m_zOrder == m_appliedZOrder)
        return;
    m_destRect = dest;
    m_sourceRect = source;
    m_visible = visible;
    m_appliedZOrder = m_zOrder;
    // Called after the fields are stored, so an override reads the new placement.
    applyPlacement();
}

int32_t VideoPlane::setPlacement(const SRECT& dest, const SRECT& source)
{
    m_destRect = dest;
    m_sourceRect = source;
    // Visibility comes from the two rectangles alone; the view and the z order are not consulted.
    m_visible
        = dest.xmin < dest.xmax && dest.ymin < dest.ymax && source.xmin < source.xmax && source.ymin < source.ymax;
    m_appliedZOrder = m_zOrder;
    applyPlacement();
    return 1;
}

// ---- the surface ring ----

bool BufferedVideoPlane::presentSurface(DecodeSurface* surface)
{
    if (!surface)
        return false;
    for (int32_t i = 0; i < m_surfaceCount; ++i) {
        if (m_surfaces[size_t(i)] != surface)
            continue;
        m_currentSurface = i;
        m_hasFrame = true;
        if (surface->width() != m_frameWidth || surface->height() != m_frameHeight) {
            m_frameWidth = surface->width();
            m_frameHeight = surface->height();
            updatePlacement(false, 1);
        }
        return true;
    }
    return false;
}

DecodeSurface* BufferedVideoPlane::surfaceAt(int32_t index) const
{
    // Index -1 asks for the surface after the current one, wrapping round: with three surfaces and
    // current 2 it is 0.
    if (index == -1)
        index = m_currentSurface + 1 >= m_surfaceCount ? 0 : m_currentSurface + 1;
    if (index < 0 || index >= m_surfaceCount)
        return nullptr;
    return m_surfaces[size_t(index)];
}

DecodeSurface* BufferedVideoPlane::acquireSurface(int32_t width, int32_t height)
{
    // The search starts after the current surface, so that one is tried last: with four surfaces
    // and current 2 the order is 3, 0, 1, 2.
    int32_t start = m_currentSurface + 1;
    if (start >= m_surfaceCount)
        start = 0;
    int32_t slot = -1;
    for (int32_t n = 0; n < m_surfaceCount; ++n) {
        const int32_t i = (start + n) % m_surfaceCount;
        if (!m_surfaceInUse[size_t(i)]) {
            slot = i;
            break;
        }
    }
    // With every slot in use the ring grows by one; at kMaxSurfaces the caller gets null until a
    // surface is released.
    if (slot < 0) {
        if (m_surfaceCount >= kMaxSurfaces)
            return nullptr;
        slot = m_surfaceCount++;
    }
    DecodeSurface* surface = m_surfaces[size_t(slot)] ? reuseSurface(slot, width, height)
                                                      : (m_surfaces[size_t(slot)] = createSurface(slot, width, height));
    // A failed creation leaves the slot empty and not in use, so a later call can try it again.
    if (!surface)
        return nullptr;
    m_surfaceInUse[size_t(slot)] = true;
    return surface;
}

DecodeSurface* BufferedVideoPlane::reuseSurface(int32_t index, int32_t width, int32_t height)
{
    // A reference into the ring, so the assignments below update the slot itself.
    DecodeSurface*& slot = m_surfaces[size_t(index)];
    if (slot && ((slot->width() == width && slot->height() == height) || slot->resize(width, height)))
        return slot;
    if (slot) {
        destroySurface(index);
        // Cleared before the new surface is made, so the slot does not hold a destroyed one
        // meanwhile.
        slot = nullptr;
    }
    slot = createSurface(index, width, height);
    return slot;
}

void BufferedVideoPlane::releaseSurface(DecodeSurface* surface)
{
    for (int32_t i = 0; i < kMaxSurfaces; ++i)
        if (surface && m_surfaces[size_t(i)] == surface)
            m_surfaceInUse[size_t(i)] = false;
}

void BufferedVideoPlane::releaseUnusedSurfaces()
{
    for (int32_t i = 0; i < kMaxSurfaces; ++i) {
        if (m_surfaceInUse[size_t(i)] || !m_surfaces[size_t(i)])
            continue;
        destroySurface(i);
        // The slot still counts in m_surfaceCount; acquireSurface finds it empty and creates a
        // surface there.
        m_surfaces[size_t(i)] = nullptr;
    }
}

bool BufferedVideoPlane::resizeSurfaces(int32_t width, int32_t height)
{
    for (int32_t i = 0; i < m_surfaceCount; ++i) {
        if (m_surfaces[size_t(i)])
            reuseSurface(i, width, height);
        else
            m_surfaces[size_t(i)] = createSurface(i, width, height);
    }
    // No surface is current now, so the next search starts at slot 0.
    m_currentSurface = -1;
    m_frameWidth = width;
    m_frameHeight = height;
    return true;
}

} // namespace tapestry
