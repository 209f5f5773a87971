#include "runtime/display/DirtyPass.h"

#include "runtime/display/CachedSurfaces.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/display/SurfaceBounds.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/text/NodeTextField.h"

namespace tapestry {

static_assert(DirtyPass::kBitmapPixelsChanged == SObject::kBitmapPixelsChanged);

namespace {

constexpr uint32_t kRedrawBits = SObject::kNeedsRedraw | DirtyPass::kContentChanged | DirtyPass::kBitmapPixelsChanged;
constexpr uint32_t kVisitBits = kRedrawBits | SObject::kChildNeedsRedraw;

void invalidateIn(DisplaySurface* surface, const SRECT& rect)
{
    if (surface)
        InvalidateRect(*surface, rect, 1);
}

// The scroll clip of a surface's subtree, for the time its children are walked: an enabled surface
// clips its content itself (no clip below it); a disabled one with a scroll rectangle clips the bounds
// below it to its snapped bounds, within the clip already in force. The previous clip comes back when
// the scope ends.
class ScrollClipScope {
public:
    ScrollClipScope() = default;
    ScrollClipScope(const ScrollClipScope&) = delete;
    ScrollClipScope& operator=(const ScrollClipScope&) = delete;
    ~ScrollClipScope()
    {
        if (m_list)
            m_list->setScrollClip(m_hadPrevious ? &m_previous : nullptr);
    }

    void enter(DisplayList& list, const DisplaySurface& surface)
    {
        const SRECT* current = list.scrollClip();
        m_list = &list;
        m_hadPrevious = current != nullptr;
        if (current)
            m_previous = *current;
        if (surface.enabled()) {
            list.setScrollClip(nullptr);
        } else if (surface.requestedMode().bits & SurfaceMode::kScrollRect) {
            SRECT clip = surface.snappedBounds;
            if (current)
                intersectRect(clip, *current, clip);
            list.setScrollClip(&clip);
        }
    }

private:
    DisplayList* m_list = nullptr;
    bool m_hadPrevious = false;
    SRECT m_previous = SRECT::empty();
};

// Outside masks and clip layers, a node's new bounds end at the scroll clip in force.
void clipToScrollClip(SObject* node)
{
    DisplayList* list = node->getDisplayList();
    const SRECT* clip = list ? list->scrollClip() : nullptr;
    if (!clip)
        return;
    SRECT bounds = node->boundsCache();
    intersectRect(bounds, *clip, bounds);
    node->setBoundsCache(bounds);
}

// The node now draws into the surface its parent gives to children.
void takeParentSurfaceOf(SObject* node)
{
    SObject* parent = node->parent();
    if (!parent)
        return;
    DisplaySurface* surface = NodeMatrices::activeSurface(parent);
    if (surface == node->surface())
        return;
    if (surface)
        surface->addRef();
    node->setSurface(surface);
}

// The changed rectangle (pixels) of a bitmap, clamped to its width x height, invalidated in twips
// under the context.
void invalidateChangedArea(SObject* node, const RenderContext& context, SRECT changed, int32_t width, int32_t height)
{
    if (!changed.isEmpty()) {
        SRECT whole { 0, width, 0, height };
        intersectRect(changed, whole, changed);
    }
    if (changed.isEmpty())
        return;
    changed.multiplyAll(20);
    SRECT device;
    context.matrix.transformRect(changed, device);
    invalidateIn(node->surface(), device);
}

// A bitmap node whose pixels alone changed: its changed rectangle is repainted, the movie bitmap's
// or, for a script Bitmap, the one its surface reference collected. True when that finished the
// node (it still has pixels to show).
bool invalidateChangedPixels(SObject* node, RenderContext& context)
{
    SCharacter* character = node->character();
    bool hasPixels = false;
    if (BitmapBits* bitmap = character ? character->shownBitmap() : nullptr) {
        invalidateChangedArea(node, context, bitmap->changedRect(), bitmap->getWidth(), bitmap->getHeight());
        bitmap->clearChangedRect();
        hasPixels = bitmap->hasBits();
    } else if (BitmapDataRef* ref = character ? character->bitmapDataRef() : nullptr) {
        BitmapDataSurface* surface = ref->surface();
        if (surface)
            invalidateChangedArea(node, context, ref->changedRect(), surface->getWidth(), surface->getHeight());
        ref->clearChangedRect();
        hasPixels = surface && surface->hasImage();
    } else {
        return false;
    }
    if (!hasPixels)
        return false;
    node->clearFlags(DirtyPass::kBitmapPixelsChanged);
    NodeMatrices::updateBoundsCache(node, context.matrix);
    return true;
}

} // namespace

void DirtyPass::invalidateTree(SObject* node, const RenderContext& parent, uint32_t inherited)
{
    uint32_t flags = node->flags();
    CorePlayer* player = node->player();
    TelemetrySink* telemetry = player ? player->telemetry() : nullptr;
    if (telemetry && telemetry->enabled) {
        if (flags & kRedrawBits)
            node->setFlags(kChangedThisFrame);
        else
            node->clearFlags(kChangedThisFrame);
    }
    if (!inherited && !(flags & kVisitBits))
        return;

    RenderContext context(parent);
    MATRIX matrix = node->matrix();
    context.concat(matrix, &node->colorTransform());

    // A node with a surface mode lays its surface out; one that lost its mode resets its surface.
    bool surfaceRedrew = false;
    const bool surfacePath = CachedSurfaces::requestsSurfaceMode(node);
    ScrollClipScope scrollClip;
    if (surfacePath) {
        const CachedSurfaces::Layout layout = CachedSurfaces::layoutNode(node, context, inherited);
        if (layout.done)
            return;
        surfaceRedrew = layout.redrew;
        flags = node->flags();
        if (DisplayList* list = node->getDisplayList(); list && !list->exporting())
            scrollClip.enter(*list, *node->filterSurface());
    } else if (DisplaySurface* own = node->filterSurface(); own && own->currentMode().active()) {
        invalidateIn(node->surface(), own->visibleBounds);
        own->snappedBounds = SRECT::empty();
        own->reset(true);
        inherited |= SObject::kNeedsRedraw;
    }

    if (node->kind() == SCharacter::kGeneratedBitmap && !inherited && (flags & kVisitBits) == kBitmapPixelsChanged) {
        if (invalidateChangedPixels(node, context))
            return;
        flags = node->flags();
    }

    if ((flags & SObject::kIsMask) || node->clipDepth())
        inherited |= kInheritedInMaskOrClip;
    if (!(flags & SObject::kVisible) && !(inherited & kInheritedInMaskOrClip))
        inherited |= kInheritedInvisible;
    uint32_t down = inherited
        | (flags
            & (SObject::kNeedsRedraw | kSurfaceAreaChanged | kContentChanged | kBitmapPixelsChanged | kWalkSubtree));

    if (down & kRedrawBits) {
        node->freeRenderObjects();
        if (flags & SObject::kDrawn) {
            if (!surfaceRedrew)
                invalidateIn(node->surface(), node->boundsCache());
            node->clearFlags(SObject::kDrawn);
        }
        takeParentSurfaceOf(node);
        NodeMatrices::updateBoundsCache(node, context.matrix);
        if (!(down & kInheritedInMaskOrClip))
            clipToScrollClip(node);
        if (!(down & kInheritedInvisible) && !surfaceRedrew)
            invalidateIn(node->surface(), node->boundsCache());
        if (NodeTextField* field = node->richEdit())
            field->clearPendingRedraw();
        node->clearFlags(SObject::kNeedsRedraw | SObject::kChildNeedsRedraw | kSurfaceAreaChanged | kContentChanged
            | kBitmapPixelsChanged | kWalkSubtree);
    } else {
        node->clearFlags(SObject::kChildNeedsRedraw | kSurfaceAreaChanged);
    }

    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        invalidateTree(child, context, down);
    if (surfacePath)
        CachedSurfaces::finishNode(node, inherited);
}

void DirtyPass::invalidateDisplayList(DisplayList& displayList)
{
    SObject* root = displayList.getRoot();
    if (!root)
        return;
    RenderContext context;
    NodeMatrices::parentRenderContext(root, context, nullptr, false);
    // Every cached surface knows its content and filter bounds before it is laid out.
    SurfaceBounds::calcSurfaceBounds(root, context.matrix, nullptr, nullptr, nullptr);
    invalidateTree(root, context, 0);
    // The 3-D layouts of this walk are done: the next frame's walk starts without one.
    displayList.clearLayout3DPending();
}

} // namespace tapestry
